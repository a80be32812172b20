// Any bytes as a file to import. Either it is refused with an error, or it names pages; then every
// page the import would add, mended as it is, must go into a list (in UTF-8 and in Shift_JIS) and come
// back from its file unchanged, and each form the list is exported in must read back as the same pages.

#include "FuzzFiles.h"

#include "core/Error.h"
#include "exchange/AddressText.h"
#include "exchange/ImportPlan.h"
#include "exchange/ListForms.h"
#include "pages/PageTable.h"

#include <cstddef>
#include <cstdint>

namespace koushin::fuzz {
namespace {

const QString& listPath()
{
    static const QString path = TempPath("url.dat");
    return path;
}

// A table whose list file is in `encoding`: one entry loaded from such a file.
void startIn(PageTable& table, bool shiftJis)
{
    WriteFileOrDie(listPath(), shiftJis ? QByteArray("\x93\xfa\x8b\x4c,,http://a/,http://a/\r\n")
                                        : QByteArray("a,,http://a/,http://a/\r\n"));
    table.LoadList(listPath());
    Check(table.encoding() == (shiftJis ? FileEncoding::Cp932 : FileEncoding::System), "the list's start");
}

void importInto(bool shiftJis, const QList<CandidatePage>& candidates)
{
    PageTable table;
    startIn(table, shiftJis);
    const ImportPlan plan = PlanImport(table, candidates);
    Check(plan.pages.size() == candidates.size(), "a page the plan does not judge");
    QList<CandidatePage> toAdd;
    for (const PlannedPage& p : plan.pages) {
        if (p.verdict != ImportVerdict::Add)
            continue;
        CandidatePage page = p.page;
        page.title = MendTitle(TitleToAdd(page, true), table.encoding());
        toAdd << page;
    }
    try {
        AddPages(table, toAdd);
    } catch (const Error&) {
        Fail("a page the plan would add was refused");
    }
    try {
        table.SaveList(listPath());
    } catch (const Error&) {
        Fail("the list with the pages added cannot be written");
    }
    PageTable back;
    back.LoadList(listPath());
    for (int r = 1; r <= PageTable::kEntryRows; ++r) {
        for (int c = 0; c < PageTable::kColumns; ++c)
            Check(table.Cell(c, r) == back.Cell(c, r), "an added page changed on the way through the list file");
    }
    Check(back.heldBackCount() == 0, "an added page came back as no entry");

    // Each form holds the list as it is.
    const QList<CandidatePage> pages = PagesOfTable(table);
    for (const ListForm form : {ListForm::Bookmarks, ListForm::Opml, ListForm::Text}) {
        PagesFile read;
        try {
            read = ReadPagesBytes(PagesFileBytes(form, pages), QStringLiteral("export"));
        } catch (const Error&) {
            Fail("an exported list cannot be read back");
        }
        Check(read.form == form, "an exported list reads as another form");
        Check(read.pages.size() == pages.size(), "an exported list reads back with other pages");
        for (qsizetype i = 0; i < pages.size(); ++i) {
            const CandidatePage& p = pages[i];
            // A text has no place for a title that looks like an address but is another one.
            if (form == ListForm::Text && LooksLikeAddress(p.title.trimmed()) && p.title != p.address)
                return;
            const CandidatePage& q = read.pages[i];
            Check(q.address == p.address.trimmed(), "an address changed in an exported list");
            Check(q.updateAddress == (p.updateAddress == p.address ? QString() : p.updateAddress.trimmed()),
                  "an update address changed in an exported list");
        }
    }
}

} // namespace
} // namespace koushin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace koushin;
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    PagesFile file;
    try {
        file = ReadPagesBytes(input, QStringLiteral("input"));
    } catch (const Error&) {
        return 0; // refused, with its reason
    }
    fuzz::Check(!file.pages.isEmpty(), "a file read without a page");
    fuzz::importInto(false, file.pages);
    fuzz::importInto(true, file.pages);
    return 0;
}
