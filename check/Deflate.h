#pragma once

#include <QByteArray>
#include <QIODevice>

#include <memory>

namespace koushin {

// qCompress's form (the length unpacked, four bytes big-endian, then a zlib stream) made as the bytes
// are written, so that a stream of many pages' texts is never held whole, only what it packs to.
class DeflatingWriter : public QIODevice {
public:
    explicit DeflatingWriter(int level);
    ~DeflatingWriter() override;
    // The packed bytes; the writer is spent after it. Empty when zlib failed.
    QByteArray finish();

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
};

// Reads qCompress's form back as a stream, unpacking as it is read, up to the length it claims.
class InflatingReader : public QIODevice {
public:
    explicit InflatingReader(const QByteArray& packed);
    ~InflatingReader() override;
    bool isSequential() const override { return true; }
    // Whether the whole stream was read, to the length it claims, with nothing after it.
    bool atStreamEnd() const;

protected:
    qint64 readData(char* data, qint64 size) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
};

} // namespace koushin
