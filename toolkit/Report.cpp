/*
 * Lays out a banded report over a dataset and draws its pages. The Document constructor runs
 * prepare, which reads every row of the report's dataset, works out how many detail rows fit on a
 * page, reads the looked-up tables once, and builds one Cell per element holding its font measure,
 * its room and its field. Texts are measured at a fixed 1200 dpi from per-font tables of Latin-1
 * glyphs and advances, so a text is cut at the same place on every device. Drawing reuses those
 * advances with raw fonts cached per device resolution. PageWriter draws pages in time slices,
 * render drives it to the end, and PdfFile puts a QPdfWriter over a QSaveFile that is committed
 * only at the end.
 */
#include "toolkit/Report.h"
#include "data/Dataset.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace report {
namespace {

constexpr double kMMPerInch = 25.4;
// Texts are measured at a print resolution, so that where a text is cut does not
// depend on the zoom of a preview or on the printer.
constexpr int kMeasureDpi = 1200;

// A 1×1 monochrome image whose dots per metre give the measuring resolution: 1200 / 25.4 × 1000 =
// 47244.09, stored as 47244. It is built once, and every QFontMetricsF made on it measures at that
// resolution.
const QPaintDevice* measureDevice()
{
    static const QImage device = [] {
        QImage img(1, 1, QImage::Format_Mono);
        const int dpm = int(std::lround(kMeasureDpi / kMMPerInch * 1000));
        img.setDotsPerMeterX(dpm);
        img.setDotsPerMeterY(dpm);
        return img;
    }();
    return &device;
}

QFont fontOf(const FontStyle& s)
{
    QFont f(resolvedFamily(s.family));
    f.setPointSizeF(s.points);
    // Without hinting, advances are not adjusted to a device's pixel grid, so they scale from the
    // measuring resolution to any other.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

} // namespace

QString resolvedFamily(const QString& family)
{
    // Results are kept per asked name, so the font database is asked only once for each family.
    static QHash<QString, QString> known;
    const auto it = known.constFind(family);
    if (it != known.constEnd()) return *it;
    QString r = family;
    if (!QFontDatabase::hasFamily(family)) {
        // Same widths as the fonts they stand in for, so that the layout holds.
        static const QHash<QString, QString> standIns = {{QStringLiteral("Arial"), QStringLiteral("Liberation Sans")},
                                                         {QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif")},
                                                         {QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")}};
        const QString s = standIns.value(family);
        if (!s.isEmpty() && QFontDatabase::hasFamily(s)) r = s;
    }
    known.insert(family, r);
    return r;
}

QPageLayout Definition::pageLayout() const
{
    // QPageSize takes the paper upright, so a wider-than-high paper is turned. For example,
    // 297×210 becomes a 210×297 size with landscape orientation.
    const bool landscape = paper.width() > paper.height();
    const QSizeF portrait = landscape ? paper.transposed() : paper;
    return QPageLayout(QPageSize(portrait, QPageSize::Millimeter), landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

Document::Document(const Definition& def, const DatasetResolver& resolve) : m_def(def) { prepare(resolve); }

Document::~Document() = default;

// Styles that are equal in family and points share one index. That index is used in m_measures, in
// m_metrics and in every DeviceFonts, whose vectors grow in step.
int Document::measureFor(const FontStyle& f)
{
    for (size_t i = 0; i < m_measures.size(); ++i)
        if (m_measures[i].style.family == f.family && m_measures[i].style.points == f.points) return int(i);
    Measure m;
    m.style = f;
    m.font = fontOf(f);
    m_metrics.push_back(std::make_unique<QFontMetricsF>(m.font, measureDevice()));
    // 25.4 / 1200 ≈ 0.0212 mm per measuring unit.
    m.mmPerUnit = kMMPerInch / kMeasureDpi;
    // The glyph and the advance of every Latin-1 character, from the font file itself: texts
    // are laid out from these alone, the same on paper, in a PDF and on the screen.
    QRawFont raw = QRawFont::fromFont(m.font);
    // At 9 points this gives 9 × 1200 / 72 = 150 px.
    raw.setPixelSize(f.points * kMeasureDpi / 72.0);
    std::array<QChar, 256> chars;
    for (int c = 0; c < 256; ++c) chars[size_t(c)] = QChar(c);
    int n = 256;
    // If the raw font is invalid or the mapping fails, every glyph is 0, and every text then takes
    // the metrics-based path in fitted and drawText.
    if (!raw.isValid() || !raw.glyphIndexesForChars(chars.data(), 256, m.glyph.data(), &n) || n != 256) m.glyph.fill(0);
    std::array<QPointF, 256> advances;
    if (!raw.advancesForGlyphIndexes(m.glyph.data(), advances.data(), 256)) m.glyph.fill(0);
    for (int c = 0; c < 256; ++c) {
        // Control characters have no place in a line of the listing.
        if (c < 32 || (c >= 127 && c < 160)) m.glyph[size_t(c)] = 0;
        m.advanceMM[size_t(c)] = m.glyph[size_t(c)] ? advances[size_t(c)].x() * m.mmPerUnit
                                                     : m_metrics.back()->horizontalAdvance(QChar(c)) * m.mmPerUnit;
    }
    m_measures.push_back(m);
    return int(m_measures.size()) - 1;
}

void Document::prepare(const DatasetResolver& resolve)
{
    m_master = resolve ? resolve(m_def.dataSet) : nullptr;
    const bool open = m_master && m_master->isOpen();
    // Every row is fetched, so recordCount gives the full row count that the page count rests on.
    if (open) m_master->fetchAll();
    m_rows = open ? m_master->recordCount() : 0;

    double headers = 0, detail = 0;
    for (const Band& b : m_def.bands) {
        if (b.kind == BandKind::Detail) detail = b.height;
        else headers += b.height;
    }
    const double room = m_def.paper.height() - m_def.margins.top() - m_def.margins.bottom() - headers;
    // Example: a page 210 high with margins of 10 and 10 and 15 mm of header bands leaves 175 mm;
    // a 5 mm detail band gives 35 rows. The 1e-9 keeps an exact quotient from rounding down.
    // Without a detail height, all rows go on one page, and there is always at least one row per
    // page.
    m_perPage = detail > 0 ? std::max(1, int(std::floor(room / detail + 1e-9))) : std::max(1, m_rows);

    // Looked-up rows, read once: the first row of each key wins, as a search from the top finds it.
    for (const Lookup& l : m_def.lookups) {
        LookupTable t;
        if (open) {
            // This stays -1 when the report's dataset is closed or lacks the field; the texts of
            // this lookup then print blank.
            if (const db::Field* f = m_master->findField(l.masterField)) t.masterField = f->index();
        }
        // These are the fields of every element bound to this dataset, in band and element order.
        // A cell's field is its position in this list.
        for (const Band& b : m_def.bands)
            for (const Element& e : b.elements)
                if (e.kind == Element::DBText && e.dataSet == l.dataSet) t.fields.push_back(e.field);
        db::Dataset* ds = resolve ? resolve(l.dataSet) : nullptr;
        if (ds && ds->isOpen()) {
            ds->fetchAll();
            const db::Field* key = ds->findField(l.keyField);
            std::vector<int> columns;
            for (const QString& name : t.fields) {
                const db::Field* f = ds->findField(name);
                columns.push_back(f ? f->index() : -1);
            }
            for (int r = 0; key && r < ds->recordCount(); ++r) {
                const QString k = ds->valueAt(r, key->index()).asText();
                // Empty keys are skipped, and a repeated key keeps its first row.
                if (k.isEmpty() || t.rows.contains(k)) continue;
                QStringList texts;
                // A field the looked-up dataset lacks gives an empty text in its column.
                for (int c : columns) texts.append(c < 0 ? QString() : ds->valueAt(r, c).asText());
                t.rows.insert(k, texts);
            }
        }
        m_lookups.push_back(std::move(t));
    }

    // The report font is measured first, so it takes index 0, which is also the default fontIndex
    // of a Cell.
    measureFor(m_def.font);
    for (const Band& b : m_def.bands) {
        m_firstCell.push_back(m_cells.size());
        for (const Element& e : b.elements) {
            Cell c;
            c.element = &e;
            c.fontIndex = measureFor(e.ownFont ? e.font : m_def.font);
            // Room up to the next text to the right in the band, or to the right margin.
            double next = m_def.printableWidth();
            for (const Element& o : b.elements)
                if (o.kind != Element::DottedLine && o.left > e.left + 1e-9) next = std::min(next, o.left);
            // Example: for an element at 20 mm with others at 50 and 80 mm and a printable width
            // of 277, the room is 30 mm. Dotted lines and elements at the same left do not narrow
            // it.
            c.room = next - e.left;
            if (e.kind == Element::DBText) {
                if (e.dataSet == m_def.dataSet) {
                    if (open)
                        if (const db::Field* f = m_master->findField(e.field)) c.field = f->index();
                } else {
                    // The first lookup of the element's dataset is taken. With none, field and
                    // lookup stay -1 and the text prints blank.
                    for (size_t i = 0; i < m_def.lookups.size(); ++i) {
                        if (m_def.lookups[i].dataSet != e.dataSet) continue;
                        const auto& fs = m_lookups[i].fields;
                        c.lookup = int(i);
                        c.field = int(std::find(fs.begin(), fs.end(), e.field) - fs.begin());
                        break;
                    }
                }
            }
            m_cells.push_back(c);
        }
    }
}

// Rounds up: 71 rows at 35 per page make 3 pages, and 0 rows make 1.
int Document::pageCount() const { return std::max(1, (m_rows + m_perPage - 1) / m_perPage); }

const Document::Cell& Document::cellOf(const Element& e) const
{
    // Elements live in the document's own copy of the definition, in the order of m_cells.
    size_t i = 0;
    for (const Band& b : m_def.bands) {
        // The element is found by its address within this band's vector, which only holds for
        // elements of m_def itself.
        if (!b.elements.empty() && &e >= &b.elements.front() && &e <= &b.elements.back())
            return m_cells[i + size_t(&e - &b.elements.front())];
        i += b.elements.size();
    }
    // Any other element gets a cell with a null element, which callers treat as unknown.
    static const Cell none;
    return none;
}

double Document::roomOf(const Element& e) const { return cellOf(e).room; }

double Document::textWidthMM(int fontIndex, const QString& text) const
{
    return m_metrics[size_t(fontIndex)]->horizontalAdvance(text) * m_measures[size_t(fontIndex)].mmPerUnit;
}

QString Document::fittedText(const Element& e, const QString& text) const
{
    const Cell& c = cellOf(e);
    if (!c.element) return text;
    return fitted(c, text);
}

QString Document::fitted(const Cell& c, const QString& text) const
{
    const Measure& m = m_measures[size_t(c.fontIndex)];
    // A text of Latin-1 characters is drawn from the advances of its letters alone; the
    // same sum says whether it fits and where to cut it.
    double sum = 0;
    qsizetype fit = -1; // characters that fit, once known
    bool plain = true;
    // The loop goes on after the cut is found, so that a later character outside Latin-1 still
    // switches to the shaping path.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u > 0xFF || !m.glyph[u]) {
            plain = false;
            break;
        }
        sum += m.advanceMM[u];
        // Example: a room of 10 mm and 2 mm letters in "ABCDEF" give sums of 2 to 12; the sum
        // first passes 10 at index 5, so "ABCDE" is kept.
        if (fit < 0 && sum > c.room) fit = i;
    }
    // trimmed() drops a space left at the cut.
    if (plain) return fit < 0 ? text : text.left(fit).trimmed();
    if (textWidthMM(c.fontIndex, text) <= c.room) return text;
    // The longest beginning that ends before the next column.
    const QFontMetricsF& fm = *m_metrics[size_t(c.fontIndex)];
    // This is a binary search for the longest prefix whose width is at most the room. The mid
    // rounds up so that lo always moves forward.
    qsizetype lo = 0, hi = text.size();
    while (lo < hi) {
        const qsizetype mid = (lo + hi + 1) / 2;
        if (fm.horizontalAdvance(text.left(mid)) * m.mmPerUnit <= c.room) lo = mid;
        else hi = mid - 1;
    }
    return text.left(lo).trimmed();
}

namespace {

// dd/mm/yyyy without a format to read each time: a listing prints a million of them.
QString dateText(const QDate& d)
{
    int y = 0, mo = 0, day = 0;
    d.getDate(&y, &mo, &day);
    // Years that four digits cannot hold go through the ordinary format.
    if (y < 0 || y > 9999) return d.toString(QStringLiteral("dd/MM/yyyy"));
    const char16_t t[10] = {char16_t(u'0' + day / 10), char16_t(u'0' + day % 10), u'/',
                            char16_t(u'0' + mo / 10),  char16_t(u'0' + mo % 10),  u'/',
                            char16_t(u'0' + y / 1000), char16_t(u'0' + y / 100 % 10),
                            char16_t(u'0' + y / 10 % 10), char16_t(u'0' + y % 10)};
    return QString(reinterpret_cast<const QChar*>(t), 10);
}

QString valueText(const db::Value& v)
{
    // Dates use the fast dd/mm/yyyy form; every other kind uses the value's own text.
    return v.kind == db::Value::Date ? dateText(v.date) : v.asText();
}

} // namespace

QString Document::cellText(const Element& e, int row) const
{
    const Cell& c = cellOf(e);
    if (!c.element) return {};
    return textOf(c, row);
}

QString Document::textOf(const Cell& c, int row) const
{
    const Element& e = *c.element;
    switch (e.kind) {
    case Element::Label: return fitted(c, e.text);
    case Element::DottedLine: return {};
    case Element::DBText: break;
    }
    // Row -1, a row out of range, an unbound field or a closed dataset all give a blank text.
    if (row < 0 || row >= m_rows || c.field < 0 || !m_master->isOpen()) return {};
    if (c.lookup < 0) return fitted(c, valueText(m_master->valueAt(row, c.field)));
    const LookupTable& t = m_lookups[size_t(c.lookup)];
    if (t.masterField < 0) return {};
    const QString key = m_master->valueAt(row, t.masterField).asText();
    // An empty key never matches, as the Lookup rule says, even though empty keys were skipped in
    // prepare.
    if (key.isEmpty()) return {};
    const auto it = t.rows.constFind(key);
    // This guard keeps a short row list from being indexed past its end.
    if (it == t.rows.constEnd() || c.field >= it->size()) return {};
    return fitted(c, it->at(c.field));
}

const Document::DeviceFonts& Document::fontsFor(const QPaintDevice* device) const
{
    // The cache is keyed by the vertical logical dpi. A 1200-dpi PDF gives 1200 / 25.4 ≈ 47.24 px
    // per mm.
    const int dpi = device->logicalDpiY();
    auto it = m_deviceFonts.find(dpi);
    if (it != m_deviceFonts.end()) return it->second;
    DeviceFonts f;
    f.pxPerMM = dpi / kMMPerInch;
    for (const Measure& m : m_measures) {
        QRawFont raw = QRawFont::fromFont(m.font);
        raw.setPixelSize(m.style.points * dpi / 72.0);
        f.raw.push_back(raw);
        // The ascent is in device pixels and is added to an element's top to find its baseline.
        f.ascent.push_back(QFontMetricsF(m.font, device).ascent());
    }
    // Entries of a std::map do not move when others are added, so the returned reference stays
    // valid.
    return m_deviceFonts.emplace(dpi, std::move(f)).first->second;
}

void Document::drawText(QPainter& p, const DeviceFonts& fonts, int fontIndex, const QPointF& baseline,
                        const QString& text) const
{
    const Measure& m = m_measures[size_t(fontIndex)];
    const QRawFont& raw = fonts.raw[size_t(fontIndex)];
    const qsizetype n = text.size();
    bool plain = raw.isValid();
    for (qsizetype i = 0; plain && i < n; ++i) {
        const char16_t u = text[i].unicode();
        plain = u <= 0xFF && m.glyph[u];
    }
    if (!plain) {
        // A character of no Latin-1 glyph: the text goes through the font's own shaping and fallbacks.
        if (p.font() != m.font) p.setFont(m.font);
        p.drawText(baseline, text);
        return;
    }
    // Each glyph where the advances of the letters before it put it: no shaping per text,
    // which is most of what drawing a text costs.
    m_runGlyphs.resize(size_t(n));
    m_runPositions.resize(size_t(n));
    double x = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text[i].unicode();
        m_runGlyphs[size_t(i)] = m.glyph[u];
        m_runPositions[size_t(i)] = QPointF(x, 0);
        // Positions come from the 1200-dpi advances scaled to the device, so the drawn line is as
        // wide as fitted measured it.
        x += m.advanceMM[u] * fonts.pxPerMM;
    }
    QGlyphRun run;
    run.setRawFont(raw);
    run.setRawData(m_runGlyphs.data(), m_runPositions.data(), int(n));
    p.drawGlyphRun(baseline, run);
}

void Document::drawBand(QPainter& p, size_t band, double topMM, int row, const DeviceFonts& fonts) const
{
    const Band& b = m_def.bands[band];
    const double left = m_def.margins.left();
    const double pxPerMM = fonts.pxPerMM;
    for (size_t i = 0; i < b.elements.size(); ++i) {
        const Element& e = b.elements[i];
        if (e.kind == Element::DottedLine) {
            // The dotted line is 0.2 mm wide, but never thinner than one device pixel.
            QPen pen(Qt::black, std::max(1.0, 0.2 * pxPerMM), Qt::DotLine, Qt::FlatCap);
            p.setPen(pen);
            const double y = (topMM + e.top) * pxPerMM;
            p.drawLine(QPointF(left * pxPerMM, y), QPointF((left + m_def.printableWidth()) * pxPerMM, y));
            p.setPen(Qt::black); // for the texts
            continue;
        }
        // The cells of a band start at m_firstCell[band], in the band's element order.
        const Cell& c = m_cells[m_firstCell[band] + i];
        const QString text = textOf(c, row);
        if (text.isEmpty()) continue;
        // The element's top is the top of its line; the text stands on the line's baseline.
        drawText(p, fonts, c.fontIndex,
                 QPointF((left + e.left) * pxPerMM, (topMM + e.top) * pxPerMM + fonts.ascent[size_t(c.fontIndex)]), text);
    }
}

void Document::drawPage(QPainter& p, int page) const
{
    const DeviceFonts& fonts = fontsFor(p.device());
    double y = m_def.margins.top();
    p.setPen(Qt::black);
    // Header bands are drawn with row -1, so their dataset-bound texts print blank.
    auto headers = [&](BandKind kind) {
        for (size_t b = 0; b < m_def.bands.size(); ++b)
            if (m_def.bands[b].kind == kind) {
                drawBand(p, b, y, -1, fonts);
                y += m_def.bands[b].height;
            }
    };
    // Page headers come before column headers whatever their order among the bands.
    headers(BandKind::PageHeader);
    headers(BandKind::ColumnHeader);
    size_t detail = m_def.bands.size();
    // When there are several detail bands, the last one is used.
    for (size_t b = 0; b < m_def.bands.size(); ++b)
        if (m_def.bands[b].kind == BandKind::Detail) detail = b;
    if (detail == m_def.bands.size()) return;
    if (m_rows == 0) {
        // An empty report still shows one blank detail band below its headers.
        drawBand(p, detail, y, -1, fonts);
        return;
    }
    const int first = page * m_perPage;
    const int end = std::min(m_rows, first + m_perPage);
    for (int r = first; r < end; ++r) {
        drawBand(p, detail, y, r, fonts);
        y += m_def.bands[detail].height;
    }
}

bool Document::render(QPagedPaintDevice& device, const std::vector<int>& pages, const std::function<bool(int)>& progress) const
{
    PageWriter w(*this, device, pages);
    if (!w.begin()) return false;
    // Pages are drawn in 50 ms slices, and progress is told the count done after each slice.
    // Stopping early still ends the painter, but it returns false because not every page was
    // drawn.
    while (w.drawSome(50))
        if (progress && !progress(w.done())) break;
    return w.end() && w.done() == w.total();
}

// ---- page writer

PageWriter::PageWriter(const Document& doc, QPagedPaintDevice& device, std::vector<int> pages)
    : m_doc(doc), m_device(device), m_pages(std::move(pages))
{
}

PageWriter::~PageWriter()
{
    // A writer dropped without end() still closes the painter on the device.
    if (m_painter && m_painter->isActive()) m_painter->end();
}

bool PageWriter::begin()
{
    m_painter = std::make_unique<QPainter>();
    if (!m_painter->begin(&m_device)) {
        m_failed = true;
        return false;
    }
    m_painter->setRenderHint(QPainter::Antialiasing, false);
    return true;
}

bool PageWriter::drawSome(int milliseconds)
{
    if (m_failed || !m_painter || !m_painter->isActive()) return false;
    QElapsedTimer clock;
    clock.start();
    do {
        if (m_done >= total()) return false;
        // Every page after the first opens a new page first. A refused page marks the run failed.
        if (m_done > 0 && !m_device.newPage()) {
            m_failed = true;
            return false;
        }
        m_doc.drawPage(*m_painter, m_pages[size_t(m_done)]);
        ++m_done;
    } while (clock.elapsed() < milliseconds);
    return m_done < total();
}

bool PageWriter::end()
{
    if (!m_painter) return false;
    // A painter that was never active, or whose device reported an error while painting, makes the
    // run count as failed.
    const bool ok = m_painter->isActive() ? m_painter->end() : false;
    return ok && !m_failed;
}

// ---- PDF file

PdfFile::PdfFile(const QString& path, const Definition& def) : m_path(path), m_title(def.title), m_paper(def.paper) {}

PdfFile::~PdfFile()
{
    // The writer goes first because it writes into m_file. Cancelling then leaves any existing
    // file under the path as it was.
    m_writer.reset();
    if (m_file) m_file->cancelWriting(); // nothing under the final name
}

bool PdfFile::open(QString* error)
{
    // QSaveFile writes to a temporary file until commit.
    m_file = std::make_unique<QSaveFile>(m_path);
    if (!m_file->open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("Não foi possível gravar o arquivo %1:\n%2").arg(m_path, m_file->errorString());
        m_file.reset();
        return false;
    }
    m_writer = std::make_unique<QPdfWriter>(m_file.get());
    m_writer->setTitle(m_title);
    m_writer->setCreator(QStringLiteral("corvanta QX"));
    // The PDF's resolution equals the measuring resolution, so device pixels and measuring units
    // match.
    m_writer->setResolution(kMeasureDpi);
    // A Definition holding only the paper is used to reuse pageLayout and its zero margins.
    Definition d;
    d.paper = m_paper;
    m_writer->setPageLayout(d.pageLayout());
    return true;
}

QPagedPaintDevice& PdfFile::device() { return *m_writer; }

bool PdfFile::commit(QString* error)
{
    if (!m_file) return false;
    // The writer is released before commit, so it no longer uses the file.
    m_writer.reset();
    const bool ok = m_file->commit();
    if (!ok && error)
        *error = QStringLiteral("Não foi possível gravar o arquivo %1:\n%2").arg(m_path, m_file->errorString());
    // Resetting the file here keeps the destructor from cancelling a file that is already in
    // place.
    m_file.reset();
    return ok;
}

} // namespace report
