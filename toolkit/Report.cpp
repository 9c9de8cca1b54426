#include "toolkit/Report.h"
#include "data/Dataset.h"

#include <QFontDatabase>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>

namespace report {
namespace {

constexpr double kMMPerInch = 25.4;
// Texts are measured at a print resolution, so that where a text is cut does not
// depend on the zoom of a preview or on the printer.
constexpr int kMeasureDpi = 1200;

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

QFont fontOf(const FontSpec& s)
{
    QFont f(resolvedFamily(s.family));
    f.setPointSizeF(s.points);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

} // namespace

QString resolvedFamily(const QString& family)
{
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
    const bool landscape = paper.width() > paper.height();
    const QSizeF portrait = landscape ? paper.transposed() : paper;
    return QPageLayout(QPageSize(portrait, QPageSize::Millimeter), landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

Document::Document(const Definition& def, const DatasetResolver& resolve) : m_def(def) { prepare(resolve); }

Document::~Document() = default;

int Document::measureFor(const FontSpec& f)
{
    for (size_t i = 0; i < m_measures.size(); ++i)
        if (m_measures[i].spec.family == f.family && m_measures[i].spec.points == f.points) return int(i);
    Measure m;
    m.spec = f;
    m.font = fontOf(f);
    m_metrics.push_back(std::make_unique<QFontMetricsF>(m.font, measureDevice()));
    m.mmPerUnit = kMMPerInch / kMeasureDpi;
    for (int c = 0; c < 256; ++c) m.advanceMM[size_t(c)] = m_metrics.back()->horizontalAdvance(QChar(c)) * m.mmPerUnit;
    m_measures.push_back(m);
    return int(m_measures.size()) - 1;
}

void Document::prepare(const DatasetResolver& resolve)
{
    m_master = resolve ? resolve(m_def.dataSet) : nullptr;
    const bool open = m_master && m_master->isOpen();
    if (open) m_master->fetchAll();
    m_rows = open ? m_master->recordCount() : 0;

    double headers = 0, detail = 0;
    for (const Band& b : m_def.bands) {
        if (b.kind == BandKind::Detail) detail = b.height;
        else headers += b.height;
    }
    const double room = m_def.paper.height() - m_def.margins.top() - m_def.margins.bottom() - headers;
    m_perPage = detail > 0 ? std::max(1, int(std::floor(room / detail + 1e-9))) : std::max(1, m_rows);

    // Looked-up rows, read once: the first row of each key wins, as a search from the top finds it.
    for (const Lookup& l : m_def.lookups) {
        LookupTable t;
        if (open) {
            if (const db::Field* f = m_master->findField(l.masterField)) t.masterField = f->index();
        }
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
                if (k.isEmpty() || t.rows.contains(k)) continue;
                QStringList texts;
                for (int c : columns) texts.append(c < 0 ? QString() : ds->valueAt(r, c).asText());
                t.rows.insert(k, texts);
            }
        }
        m_lookups.push_back(std::move(t));
    }

    measureFor(m_def.font);
    for (const Band& b : m_def.bands) {
        for (const Element& e : b.elements) {
            Cell c;
            c.element = &e;
            c.fontIndex = measureFor(e.ownFont ? e.font : m_def.font);
            // Room up to the next text to the right in the band, or to the right margin.
            double next = m_def.printableWidth();
            for (const Element& o : b.elements)
                if (o.kind != Element::DottedLine && o.left > e.left + 1e-9) next = std::min(next, o.left);
            c.room = next - e.left;
            if (e.kind == Element::DBText) {
                if (e.dataSet == m_def.dataSet) {
                    if (open)
                        if (const db::Field* f = m_master->findField(e.field)) c.field = f->index();
                } else {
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

int Document::pageCount() const { return std::max(1, (m_rows + m_perPage - 1) / m_perPage); }

const Document::Cell& Document::cellOf(const Element& e) const
{
    // Elements live in the document's own copy of the definition, in the order of m_cells.
    size_t i = 0;
    for (const Band& b : m_def.bands) {
        if (!b.elements.empty() && &e >= &b.elements.front() && &e <= &b.elements.back())
            return m_cells[i + size_t(&e - &b.elements.front())];
        i += b.elements.size();
    }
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
    const Measure& m = m_measures[size_t(c.fontIndex)];
    // Most texts fit by far: the sum of their letters' widths, with room to spare for
    // kerning, settles it without shaping the text.
    double sum = 0;
    for (QChar ch : text) sum += ch.unicode() < 256 ? m.advanceMM[ch.unicode()] : c.room;
    if (sum <= c.room - 0.5 || textWidthMM(c.fontIndex, text) <= c.room) return text;
    // The longest beginning that ends before the next column.
    const QFontMetricsF& fm = *m_metrics[size_t(c.fontIndex)];
    qsizetype lo = 0, hi = text.size();
    while (lo < hi) {
        const qsizetype mid = (lo + hi + 1) / 2;
        if (fm.horizontalAdvance(text.left(mid)) * m.mmPerUnit <= c.room) lo = mid;
        else hi = mid - 1;
    }
    return text.left(lo).trimmed();
}

QString Document::cellText(const Element& e, int row) const
{
    const Cell& c = cellOf(e);
    switch (e.kind) {
    case Element::Label: return fittedText(e, e.text);
    case Element::DottedLine: return {};
    case Element::DBText: break;
    }
    if (row < 0 || row >= m_rows || c.field < 0 || !m_master->isOpen()) return {};
    if (c.lookup < 0) return fittedText(e, m_master->valueAt(row, c.field).asText());
    const LookupTable& t = m_lookups[size_t(c.lookup)];
    if (t.masterField < 0) return {};
    const QString key = m_master->valueAt(row, t.masterField).asText();
    if (key.isEmpty()) return {};
    const auto it = t.rows.constFind(key);
    if (it == t.rows.constEnd() || c.field >= it->size()) return {};
    return fittedText(e, it->at(c.field));
}

void Document::drawBand(QPainter& p, const Band& b, double topMM, int row, double pxPerMM,
                        const std::vector<double>& ascents) const
{
    const double left = m_def.margins.left();
    for (const Element& e : b.elements) {
        if (e.kind == Element::DottedLine) {
            QPen pen(Qt::black, std::max(1.0, 0.2 * pxPerMM), Qt::DotLine, Qt::FlatCap);
            p.setPen(pen);
            const double y = (topMM + e.top) * pxPerMM;
            p.drawLine(QPointF(left * pxPerMM, y), QPointF((left + m_def.printableWidth()) * pxPerMM, y));
            p.setPen(Qt::black); // for the texts
            continue;
        }
        const QString text = cellText(e, row);
        if (text.isEmpty()) continue;
        const Cell& c = cellOf(e);
        const QFont& f = m_measures[size_t(c.fontIndex)].font;
        if (p.font() != f) p.setFont(f);
        // The element's top is the top of its line; the text stands on the line's baseline.
        p.drawText(QPointF((left + e.left) * pxPerMM, (topMM + e.top) * pxPerMM + ascents[size_t(c.fontIndex)]), text);
    }
}

void Document::drawPage(QPainter& p, int page) const
{
    const double pxPerMM = p.device()->logicalDpiY() / kMMPerInch;
    std::vector<double> ascents;
    for (const Measure& m : m_measures) ascents.push_back(QFontMetricsF(m.font, p.device()).ascent());
    double y = m_def.margins.top();
    p.setPen(Qt::black);
    auto headers = [&](BandKind kind) {
        for (const Band& b : m_def.bands)
            if (b.kind == kind) {
                drawBand(p, b, y, -1, pxPerMM, ascents);
                y += b.height;
            }
    };
    headers(BandKind::PageHeader);
    headers(BandKind::ColumnHeader);
    const Band* detail = nullptr;
    for (const Band& b : m_def.bands)
        if (b.kind == BandKind::Detail) detail = &b;
    if (!detail) return;
    if (m_rows == 0) {
        drawBand(p, *detail, y, -1, pxPerMM, ascents);
        return;
    }
    const int first = page * m_perPage;
    const int end = std::min(m_rows, first + m_perPage);
    for (int r = first; r < end; ++r) {
        drawBand(p, *detail, y, r, pxPerMM, ascents);
        y += detail->height;
    }
}

bool Document::render(QPagedPaintDevice& device, const std::vector<int>& pages, const std::function<bool(int)>& progress) const
{
    QPainter p;
    if (!p.begin(&device)) return false;
    p.setRenderHint(QPainter::Antialiasing, false);
    for (size_t i = 0; i < pages.size(); ++i) {
        if (i > 0 && !device.newPage()) return false;
        drawPage(p, pages[i]);
        if (progress && !progress(int(i) + 1)) break;
    }
    return p.end();
}

bool Document::writePdf(const QString& path, QString* error) const
{
    QPdfWriter pdf(path);
    pdf.setTitle(m_def.title);
    pdf.setCreator(QStringLiteral("corvanta QX"));
    pdf.setResolution(kMeasureDpi);
    pdf.setPageLayout(m_def.pageLayout());
    std::vector<int> pages(static_cast<size_t>(pageCount()));
    for (int i = 0; i < pageCount(); ++i) pages[size_t(i)] = i;
    if (!render(pdf, pages)) {
        if (error) *error = QStringLiteral("Não foi possível gravar o arquivo %1").arg(path);
        return false;
    }
    return true;
}

} // namespace report
