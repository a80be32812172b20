/*
 * Packs and unpacks qCompress's form piece by piece with zlib, behind QIODevice. Written bytes
 * pass through deflate into a growing buffer whose first four bytes are held for the length, which
 * finish() fills in once the stream is closed. Reading goes the other way, from the packed bytes
 * the reader holds into the buffer readData is given. In both classes a cleared ok flag makes
 * later calls fail.
 */
#include "check/Deflate.h"

#include <QtEndian>

#include <zlib.h>

#include <limits>

namespace koushin {

namespace {

constexpr int kChunk = 64 * 1024;

} // namespace

struct DeflatingWriter::Stream {
    z_stream z{};
    bool ok = false;
    quint64 unpacked = 0;
    QByteArray out;

    // Grows out by kChunk, lets deflate fill it and trims what stayed free: with 4 bytes used and
    // 65000 of 65536 left free, out ends at 540. A full chunk may mean more output is pending, so
    // the loop goes round again; a Z_BUF_ERROR then only says that nothing was left.
    bool pump(int flush)
    {
        int status = Z_OK;
        do {
            const qsizetype used = out.size();
            out.resize(used + kChunk);
            z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
            z.avail_out = kChunk;
            status = deflate(&z, flush);
            out.resize(used + kChunk - z.avail_out);
            if (status == Z_STREAM_ERROR)
                return false;
        } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
        return true;
    }
};

DeflatingWriter::DeflatingWriter(int level) : stream_(std::make_unique<Stream>())
{
    stream_->ok = deflateInit(&stream_->z, level) == Z_OK;
    stream_->out.resize(4); // the length, once known
    open(QIODevice::WriteOnly);
}

DeflatingWriter::~DeflatingWriter()
{
    deflateEnd(&stream_->z);
}

qint64 DeflatingWriter::writeData(const char* data, qint64 size)
{
    Stream& s = *stream_;
    for (qint64 done = 0; s.ok && done < size;) {
        // zlib counts input in a uInt, so a larger write goes in several parts.
        const auto part = static_cast<uInt>(std::min<qint64>(size - done, std::numeric_limits<uInt>::max()));
        s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data + done));
        s.z.avail_in = part;
        s.ok = s.pump(Z_NO_FLUSH);
        done += part;
    }
    if (!s.ok)
        return -1;
    s.unpacked += static_cast<quint64>(size);
    return size;
}

QByteArray DeflatingWriter::finish()
{
    Stream& s = *stream_;
    s.z.next_in = nullptr;
    s.z.avail_in = 0;
    // qCompress's length field has four bytes.
    if (!s.ok || !s.pump(Z_FINISH) || s.unpacked > std::numeric_limits<quint32>::max())
        return {};
    // Later writes and a second finish() now fail instead of using the moved-out buffer.
    s.ok = false;
    qToBigEndian(static_cast<quint32>(s.unpacked), s.out.data());
    return std::move(s.out);
}

struct InflatingReader::Stream {
    z_stream z{};
    bool ok = false;
    bool ended = false;
    quint64 claimed = 0;
    quint64 given = 0;
    QByteArray packed;
};

InflatingReader::InflatingReader(const QByteArray& packed) : stream_(std::make_unique<Stream>())
{
    Stream& s = *stream_;
    // next_in points into this member, which therefore has to stay unchanged while the stream is
    // read.
    s.packed = packed;
    if (packed.size() >= 4) {
        s.claimed = qFromBigEndian<quint32>(packed.constData());
        s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.packed.constData() + 4));
        s.z.avail_in = static_cast<uInt>(packed.size() - 4);
        s.ok = inflateInit(&s.z) == Z_OK;
    }
    open(QIODevice::ReadOnly);
}

InflatingReader::~InflatingReader()
{
    inflateEnd(&stream_->z);
}

qint64 InflatingReader::readData(char* data, qint64 size)
{
    Stream& s = *stream_;
    if (!s.ok)
        return -1;
    if (s.ended || size == 0)
        return 0;
    // At the claimed length room is 0, yet inflate still runs, to take in the checksum and report
    // Z_STREAM_END. The cap of 1 MiB (65536 * 16) also keeps room within a uInt.
    const quint64 room = std::min<quint64>({static_cast<quint64>(size), s.claimed - s.given, kChunk * 16ULL});
    s.z.next_out = reinterpret_cast<Bytef*>(data);
    s.z.avail_out = static_cast<uInt>(room);
    const int status = inflate(&s.z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END && !(status == Z_BUF_ERROR && room == 0)) {
        s.ok = false;
        return -1;
    }
    const auto produced = static_cast<qint64>(room - s.z.avail_out);
    s.given += static_cast<quint64>(produced);
    if (status == Z_STREAM_END)
        s.ended = true;
    if (produced == 0 && !s.ended) {
        // The claimed length is reached before the stream's end, or the stream is cut short.
        s.ok = false;
        return -1;
    }
    return produced;
}

bool InflatingReader::atStreamEnd() const
{
    const Stream& s = *stream_;
    // given falls short when the stream ends before its claim; avail_in counts bytes left after
    // the stream.
    return s.ok && s.ended && s.given == s.claimed && s.z.avail_in == 0;
}

} // namespace koushin
