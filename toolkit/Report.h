#pragma once
// A small banded report over a dataset. The definition is plain data (page setup in
// millimetres, bands of three kinds, static and dataset-bound texts, dotted lines);
// a Document lays it out over the dataset's current rows and draws any page on demand,
// so that a preview or a print touches only the pages it needs.
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QMarginsF>
#include <QRawFont>
#include <QSizeF>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QPainter;
class QPagedPaintDevice;
class QPageLayout;
class QPdfWriter;
class QSaveFile;

namespace db {
class Dataset;
}

namespace report {

struct FontStyle {
    QString family = QStringLiteral("Arial");
    double points = 9;
};

// The family a report font is drawn with: the name itself where the system has it,
// otherwise its metric-compatible stand-in ("Arial" -> "Liberation Sans").
QString resolvedFamily(const QString& family);

struct Element {
    enum Kind { Label, DBText, DottedLine };
    Kind kind = Label;
    QString name;
    double left = 0;        // mm from the left margin
    double top = 0;         // mm from the band's top
    QString text;           // Label
    QString dataSet, field; // DBText: a field of the report's dataset or of a looked-up one
    bool ownFont = false;   // otherwise the report's font
    FontStyle font;
};

enum class BandKind { PageHeader, ColumnHeader, Detail };

struct Band {
    QString name;
    BandKind kind = BandKind::Detail;
    double height = 0; // mm
    std::vector<Element> elements;
};

// The row of `dataSet` whose `keyField` equals the report row's `masterField` exactly.
// A report row whose value is empty, or matches no row, has none: those texts are blank.
struct Lookup {
    QString dataSet, keyField, masterField;
};

struct Definition {
    QString name;
    QString title;   // caption of the preview, title of the print job and of a PDF
    QString dataSet; // one detail band per row
    QSizeF paper{297, 210};            // mm as the page lies; wider than high is landscape
    QMarginsF margins{10, 10, 10, 10}; // mm
    FontStyle font;
    std::vector<Band> bands;
    std::vector<Lookup> lookups;

    double printableWidth() const { return paper.width() - margins.left() - margins.right(); }
    QPageLayout pageLayout() const; // the paper without margins: the report places everything itself
};

// Gives the dataset of a name, or null.
using DatasetResolver = std::function<db::Dataset*(const QString& name)>;

// A definition laid out over the rows its dataset holds when the document is made:
// a closed or empty dataset gives one page with one detail band of blank texts.
// Rows are read from the dataset as pages are drawn; looked-up texts are read once.
class Document {
public:
    Document(const Definition& def, const DatasetResolver& resolve);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    const Definition& definition() const { return m_def; }
    int rowCount() const { return m_rows; }
    int rowsPerPage() const { return m_perPage; }
    int pageCount() const;

    // Draws one page (0-based) with the painter's origin at the paper's top left corner,
    // at the resolution of the painter's device.
    void drawPage(QPainter& p, int page) const;
    // Draws the given pages (0-based), one after the other, on a device that is not yet painted.
    // `progress` is told each page drawn and stops the run by returning false.
    bool render(QPagedPaintDevice& device, const std::vector<int>& pages,
                const std::function<bool(int done)>& progress = {}) const;

    // What an element prints on a row (-1: the blank row of an empty report), already cut
    // to the room it has before the next element to its right in its band.
    QString cellText(const Element& e, int row) const;
    QString fittedText(const Element& e, const QString& text) const;
    double roomOf(const Element& e) const; // mm

private:
    friend class PageWriter;
    struct Cell {
        const Element* element = nullptr;
        int field = -1;      // in the report's dataset
        int lookup = -1;     // index into m_lookups, or -1
        double room = 0;     // mm
        int fontIndex = 0;
    };
    struct LookupTable {
        int masterField = -1;
        QHash<QString, QStringList> rows; // key -> texts of the looked-up elements, in m_lookupFields order
        std::vector<QString> fields;
    };
    struct Measure {
        FontStyle style;
        QFont font;       // at reference size, for measuring
        double mmPerUnit; // reference units to mm
        std::array<double, 256> advanceMM; // of each Latin-1 character alone
        std::array<quint32, 256> glyph;    // of each Latin-1 character; 0 where the font has none
    };
    // The fonts as drawn on a device of one resolution.
    struct DeviceFonts {
        double pxPerMM = 0;
        std::vector<QRawFont> raw; // per measure
        std::vector<double> ascent; // px, per measure
    };
    void prepare(const DatasetResolver& resolve);
    int measureFor(const FontStyle& f);
    const Cell& cellOf(const Element& e) const;
    double textWidthMM(int fontIndex, const QString& text) const;
    QString fitted(const Cell& c, const QString& text) const;
    QString textOf(const Cell& c, int row) const;
    const DeviceFonts& fontsFor(const QPaintDevice* device) const;
    void drawText(QPainter& p, const DeviceFonts& fonts, int fontIndex, const QPointF& baseline, const QString& text) const;
    void drawBand(QPainter& p, size_t band, double topMM, int row, const DeviceFonts& fonts) const;

    Definition m_def;
    db::Dataset* m_master = nullptr;
    int m_rows = 0;
    int m_perPage = 1;
    std::vector<Cell> m_cells; // one per element of every band, in band and element order
    std::vector<size_t> m_firstCell; // of each band
    std::vector<LookupTable> m_lookups;
    std::vector<Measure> m_measures;
    std::vector<std::unique_ptr<QFontMetricsF>> m_metrics;
    mutable std::map<int, DeviceFonts> m_deviceFonts; // by the device's resolution
    mutable std::vector<quint32> m_runGlyphs;
    mutable std::vector<QPointF> m_runPositions;
};

// Draws pages of a document onto a paged device a few at a time, so that a long run can
// show how far it got, keep its window painted, and be stopped between two pages.
class PageWriter {
public:
    PageWriter(const Document& doc, QPagedPaintDevice& device, std::vector<int> pages);
    ~PageWriter();
    PageWriter(const PageWriter&) = delete;
    PageWriter& operator=(const PageWriter&) = delete;

    // Starts painting; false when the device refuses.
    bool begin();
    // Draws pages until `milliseconds` have passed, at least one page; false once every
    // page has been drawn or the device failed.
    bool drawSome(int milliseconds);
    // Ends painting; true when the device took every page.
    bool end();
    int done() const { return m_done; }
    int total() const { return int(m_pages.size()); }
    bool failed() const { return m_failed; }

private:
    const Document& m_doc;
    QPagedPaintDevice& m_device;
    std::vector<int> m_pages;
    std::unique_ptr<QPainter> m_painter;
    int m_done = 0;
    bool m_failed = false;
};

// A PDF of a report written under a temporary name in the folder of its path and put in
// place only when complete: a run that is stopped, killed or finds the disk full leaves
// any older file of that name as it was. A new file gets the mode the umask gives an
// ordinary file; a file replaced keeps its mode.
class PdfFile {
public:
    PdfFile(const QString& path, const Definition& def);
    ~PdfFile(); // without commit(), nothing is put in place
    PdfFile(const PdfFile&) = delete;
    PdfFile& operator=(const PdfFile&) = delete;

    // False, with the reason, when the file cannot be started.
    bool open(QString* error);
    QPagedPaintDevice& device();
    // After the painting ended: puts the file in place. False, with the reason, on failure.
    bool commit(QString* error);

private:
    QString m_path, m_title;
    QSizeF m_paper;
    std::unique_ptr<QSaveFile> m_file;
    std::unique_ptr<QPdfWriter> m_writer;
};

} // namespace report
