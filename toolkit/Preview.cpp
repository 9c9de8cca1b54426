/*
 * Shows a report document page by page and writes it to a printer or a PDF file. PageView draws
 * its current page into an image cached per page and zoom; PreviewWindow holds it in a scroll area
 * under a control bar and keeps a fit mode that is reapplied when the viewport may have changed
 * size. Printing and saving hand a list of page indices to a PageWriter, which runWithProgress
 * drives in time slices between event-loop passes. preview refuses a second window for a report
 * whose name is already in a shared set.
 */
#include "toolkit/Preview.h"
#include "data/Dataset.h"
#include "toolkit/Prompter.h"
#include "toolkit/Widgets.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace report {
namespace {

// A slice of drawing between two looks at the event loop: short enough for a click on
// Cancelar to be taken at once, long enough for the looks to cost nothing.
constexpr int kSliceMs = 30;
// Milliseconds a run must last before its progress window shows; changed only through
// setProgressDelay.
int g_progressDelay = 400;

// Bounds that PageView::setZoom clamps to; refreshControls disables the zoom buttons when the zoom
// sits exactly on one of them.
constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 8;
constexpr int kPad = 12; // grey around the paper

// Names of the reports with an open preview, as a function-local static built on first use;
// preview adds a name and its guard removes it.
QSet<QString>& openPreviews()
{
    static QSet<QString> s;
    return s;
}

} // namespace

// ---- page view

PageView::PageView(const Document& doc, QWidget* parent) : QWidget(parent), m_doc(doc)
{
    // paintEvent fills the whole widget itself, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Pixels per millimetre are zoom times the screen's dots per inch over 25.4 mm; at 96 dpi and zoom
// 1 that is 3.78, so 210 mm of paper becomes 794 px.
double PageView::pixelsPerMM(double zoom) const { return zoom * logicalDpiX() / 25.4; }

QSize PageView::pageSize() const
{
    const double k = pixelsPerMM(m_zoom);
    const QSizeF paper = m_doc.definition().paper;
    return QSize(int(std::lround(paper.width() * k)), int(std::lround(paper.height() * k)));
}

QSize PageView::sizeHint() const { return pageSize() + QSize(2 * kPad, 2 * kPad); }

void PageView::setPage(int page)
{
    // Out-of-range requests from the navigation buttons land on the first or last page; an
    // unchanged page is not repainted.
    page = std::clamp(page, 0, m_doc.pageCount() - 1);
    if (page == m_page) return;
    m_page = page;
    QWidget::update();
}

// The view is resized to its size hint because the scroll area does not resize it, so the widget's
// own size sets the scroll range.
void PageView::setZoom(double zoom)
{
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (zoom == m_zoom) return;
    m_zoom = zoom;
    resize(sizeHint());
    updateGeometry();
    QWidget::update();
}

void PageView::paintEvent(QPaintEvent*)
{
    // The page is drawn only when the page or zoom differs from the cached image; scrolling and
    // exposure reuse the image. The initial -1 and 0 force a draw on the first paint.
    if (m_imagePage != m_page || m_imageZoom != m_zoom) {
        const QSize s = pageSize();
        m_image = QImage(s, QImage::Format_RGB32);
        // Gives the image the resolution its size was computed at: 3.78 px/mm becomes 3780 dots
        // per metre.
        const int dpm = int(std::lround(pixelsPerMM(m_zoom) * 1000));
        m_image.setDotsPerMeterX(dpm);
        m_image.setDotsPerMeterY(dpm);
        m_image.fill(Qt::white);
        QPainter ip(&m_image);
        ip.setRenderHint(QPainter::TextAntialiasing);
        m_doc.drawPage(ip, m_page);
        ip.end();
        m_imagePage = m_page;
        m_imageZoom = m_zoom;
    }
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Dark));
    // Centred across the widget, kPad below its top edge, with a black shadow offset 3 px.
    const QPoint at((width() - m_image.width()) / 2, kPad);
    p.fillRect(QRect(at + QPoint(3, 3), m_image.size()), Qt::black); // shadow
    p.drawImage(at, m_image);
    // Emitted on every paint, not only when the page changes.
    emit pageShown(m_page);
}

// ---- window

PreviewWindow::PreviewWindow(std::shared_ptr<const Document> doc, QWidget* parent)
    : QDialog(parent), m_doc(std::move(doc))
{
    setObjectName(QStringLiteral("Preview"));
    setWindowTitle(m_doc->definition().title);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
    buildControls();

    // Created without a parent; setWidget below reparents it into the scroll area.
    m_view = new PageView(*m_doc);
    m_view->setObjectName(QStringLiteral("PageView"));
    connect(m_view, &PageView::pageShown, this, &PreviewWindow::pageShown);
    m_scroll = new QScrollArea(this);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scroll->setWidget(m_view);
    m_scroll->setWidgetResizable(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(controlBar());
    layout->addWidget(m_scroll, 1);

    // The view is set to zoom 1 directly, which leaves the default Width fit in place, so applyFit
    // then fits the page width to the initial size; showEvent fits again once the real viewport
    // size is known.
    resize(1000, 720);
    m_view->setZoom(1);
    applyFit();
    refreshControls();
}

QToolButton* PreviewWindow::button(const char* name, const QString& text, const QString& tip,
                                   QStyle::StandardPixmap pic, const QKeySequence& key,
                                       const std::function<void()>& handler)
{
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    // The shortcut, when there is one, is appended to the tooltip in the platform's notation.
    b->setToolTip(key.isEmpty() ? tip : tip + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) + u')');
    if (pic != QStyle::SP_CustomBase) b->setIcon(style()->standardIcon(pic));
    // SP_CustomBase marks a button without a picture, which then shows its text only.
    b->setToolButtonStyle(pic == QStyle::SP_CustomBase ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    if (!key.isEmpty()) b->setShortcut(key);
    connect(b, &QToolButton::clicked, this, [this, handler] { ui::guard(this, [&] { handler(); }); });
    return b;
}

void PreviewWindow::buildControls()
{
    First = button("First", QString(), QStringLiteral("Primeira página"), QStyle::SP_MediaSkipBackward,
                   QKeySequence(Qt::CTRL | Qt::Key_Home), [this] { setPage(0); });
    Prior = button("Prior", QString(), QStringLiteral("Página anterior"), QStyle::SP_MediaSeekBackward,
                   QKeySequence(Qt::Key_PageUp), [this] { setPage(currentPage() - 1); });
    Next = button("Next", QString(), QStringLiteral("Próxima página"), QStyle::SP_MediaSeekForward,
                  QKeySequence(Qt::Key_PageDown), [this] { setPage(currentPage() + 1); });
    Last = button("Last", QString(), QStringLiteral("Última página"), QStyle::SP_MediaSkipForward,
                  QKeySequence(Qt::CTRL | Qt::Key_End), [this] { setPage(m_doc->pageCount() - 1); });
    PageBox = new QSpinBox(this);
    PageBox->setObjectName(QStringLiteral("PageBox"));
    PageBox->setRange(1, m_doc->pageCount());
    // valueChanged fires only when editing ends, so typing 12 does not jump to page 1 on the first
    // digit.
    PageBox->setKeyboardTracking(false);
    PageBox->setAccelerated(true);
    // Room for the highest page number, which may have five digits.
    PageBox->setMinimumWidth(PageBox->fontMetrics().horizontalAdvance(QString::number(m_doc->pageCount())) +
                             PageBox->sizeHint().width());
    // The box counts from 1, the view from 0.
    connect(PageBox, &QSpinBox::valueChanged, this, [this](int v) { setPage(v - 1); });
    PageCount = new QLabel(QStringLiteral("de %1").arg(m_doc->pageCount()), this);
    ZoomOut = button("ZoomOut", QStringLiteral("−"), QStringLiteral("Diminuir"), QStyle::SP_CustomBase,
                     QKeySequence(Qt::Key_Minus), [this] { zoomOut(); });
    ZoomIn = button("ZoomIn", QStringLiteral("+"), QStringLiteral("Aumentar"), QStyle::SP_CustomBase,
                    QKeySequence(Qt::Key_Plus), [this] { zoomIn(); });
    FitWidth = button("FitWidth", QStringLiteral("Largura da página"), QStringLiteral("Ajustar à largura da página"),
                      QStyle::SP_CustomBase, QKeySequence(), [this] { fitWidth(); });
    FitPage = button("FitPage", QStringLiteral("Página inteira"), QStringLiteral("Mostrar a página inteira"),
                     QStyle::SP_CustomBase, QKeySequence(), [this] { fitPage(); });
    PrintButton = button("PrintButton", QStringLiteral("&Imprimir..."), QStringLiteral("Imprimir o relatório"),
                         QStyle::SP_CustomBase, QKeySequence(Qt::CTRL | Qt::Key_P), [this] { print(); });
    SaveButton = button("SaveButton", QStringLiteral("Salvar &PDF..."), QStringLiteral("Salvar o relatório como PDF"),
                        QStyle::SP_DialogSaveButton, QKeySequence(Qt::CTRL | Qt::Key_S), [this] { savePdf(); });
    CloseButton = button("CloseButton", QStringLiteral("&Fechar"), QStringLiteral("Fechar a visualização"),
                         QStyle::SP_DialogCloseButton, QKeySequence(), [this] { reject(); });
}

// Uses the widgets buildControls made, so it must run after it; the stretch pushes Fechar to the
// right end.
QHBoxLayout* PreviewWindow::controlBar()
{
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 2, 4, 2);
    for (QWidget* w : std::initializer_list<QWidget*>{First, Prior, PageBox, PageCount, Next, Last})
        bar->addWidget(w);
    bar->addSpacing(16);
    for (QWidget* w : std::initializer_list<QWidget*>{ZoomOut, ZoomIn, FitWidth, FitPage}) bar->addWidget(w);
    bar->addSpacing(16);
    bar->addWidget(PrintButton);
    bar->addWidget(SaveButton);
    bar->addStretch();
    bar->addWidget(CloseButton);
    return bar;
}

PreviewWindow::~PreviewWindow() = default;

void PreviewWindow::setPage(int page)
{
    m_view->setPage(page);
    // Each new page is shown from its top.
    m_scroll->verticalScrollBar()->setValue(0);
    refreshControls();
}

void PreviewWindow::setZoom(double zoom)
{
    // An explicit zoom drops the fit mode, so later resizes keep it.
    m_fit = Fit::None;
    m_view->setZoom(zoom);
    refreshControls();
}

// Each step scales by 1.25: 1, 1.25, 1.5625 upward, and 1, 0.8, 0.64 downward, until the clamp at
// 8 or 0.1.
void PreviewWindow::zoomIn() { setZoom(zoom() * 1.25); }
void PreviewWindow::zoomOut() { setZoom(zoom() / 1.25); }

void PreviewWindow::fitWidth()
{
    m_fit = Fit::Width;
    applyFit();
    refreshControls();
}

void PreviewWindow::fitPage()
{
    m_fit = Fit::Page;
    applyFit();
    refreshControls();
}

void PreviewWindow::applyFit()
{
    if (m_fit == Fit::None) return;
    const QSizeF paper = m_doc->definition().paper;
    // The room is the viewport less kPad on each side, with a vertical scroll bar's width always
    // reserved, so the fitted page keeps fitting when that bar appears.
    const QSize room = m_scroll->viewport()->size() - QSize(2 * kPad + m_scroll->verticalScrollBar()->sizeHint().width(), 2 * kPad);
    const double perMM = m_view->pixelsPerMM(1);
    // Ratios are taken against the page's size at zoom 1: 960 px of room over 297 mm at 96 dpi
    // (1122.5 px) gives 0.855.
    const double byWidth = room.width() / (paper.width() * perMM);
    const double byHeight = room.height() / (paper.height() * perMM);
    // Page mode takes the smaller ratio so both dimensions fit; either result is still clamped by
    // PageView::setZoom.
    m_view->setZoom(m_fit == Fit::Width ? byWidth : std::min(byWidth, byHeight));
}

void PreviewWindow::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    // With Fit::None nothing changes and the user's zoom stays.
    applyFit();
}

void PreviewWindow::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    applyFit();
}

void PreviewWindow::refreshControls()
{
    const int page = currentPage(), last = m_doc->pageCount() - 1;
    First->setEnabled(page > 0);
    Prior->setEnabled(page > 0);
    Next->setEnabled(page < last);
    Last->setEnabled(page < last);
    // Stops setValue from emitting valueChanged back into setPage.
    const QSignalBlocker block(PageBox);
    PageBox->setValue(page + 1);
    ZoomIn->setEnabled(zoom() < kMaxZoom);
    ZoomOut->setEnabled(zoom() > kMinZoom);
}

bool PreviewWindow::printOn(QPrinter& printer)
{
    const int count = m_doc->pageCount();
    std::vector<int> pages;
    switch (printer.printRange()) {
    case QPrinter::PageRange:
        // Page ranges are 1-based and inclusive; each is clipped to 1..count and turned 0-based,
        // so a range wholly past the end adds nothing, and overlapping ranges print their pages
        // twice.
        for (const QPageRanges::Range& r : printer.pageRanges().toRangeList())
            for (int i = std::max(1, r.from); i <= std::min(count, r.to); ++i) pages.push_back(i - 1);
        break;
    case QPrinter::CurrentPage: pages.push_back(currentPage()); break;
    case QPrinter::AllPages:
    // A selection prints the whole document.
    case QPrinter::Selection:
        for (int i = 0; i < count; ++i) pages.push_back(i);
        break;
    }
    // Nothing to print counts as success.
    if (pages.empty()) return true;
    // A printer that makes the copies itself gets each page once.
    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    std::vector<int> run;
    // For pages {0,1} and 2 copies, collated gives 0,1,0,1 and uncollated gives 0,0,1,1.
    if (printer.collateCopies()) {
        for (int c = 0; c < copies; ++c) run.insert(run.end(), pages.begin(), pages.end());
    } else {
        for (int p : pages) run.insert(run.end(), size_t(copies), p);
    }
    // Printed into a file: written under another name in its folder and put in place when
    // complete, so that a run cancelled or cut short leaves no half file behind.
    const QString target = printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : QString();
    QString partial;
    if (!target.isEmpty()) {
        const QFileInfo info(target);
        // The hidden name carries the process id and a counter raised until no file has that name,
        // so an existing file is never written over.
        for (int i = 0; partial.isEmpty() || QFileInfo::exists(partial); ++i)
            partial = info.absoluteDir().filePath(
                QStringLiteral(".%1.%2-%3.part").arg(info.fileName()).arg(QCoreApplication::applicationPid()).arg(i));
        printer.setOutputFileName(partial);
    }
    PageWriter writer(*m_doc, printer, run);
    RunEnd end = RunEnd::Failed;
    // A writer that cannot begin makes the run Failed without showing progress.
    if (writer.begin()) end = runWithProgress(writer, QStringLiteral("Imprimindo"), this);
    // The printer drops what it has been sent.
    if (end == RunEnd::Cancelled) printer.abort();
    // The writer is ended whatever happened to the run.
    const bool ended = writer.end();
    // Printing to a device: a cancelled run still returns true.
    if (target.isEmpty()) return end != RunEnd::Failed && ended;
    printer.setOutputFileName(target);
    // The partial file takes the target's name only after a complete run; on any other end it is
    // deleted, and only a cancel then returns true.
    if (end == RunEnd::Done && ended && std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    QFile::remove(partial);
    return end == RunEnd::Cancelled;
}

void PreviewWindow::print()
{
    // A fresh printer each time, reset to the report's layout, one copy, all pages and no duplex.
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(m_doc->definition().title);
    printer.setCreator(QStringLiteral("corvanta QX"));
    printer.setPageLayout(m_doc->definition().pageLayout());
    printer.setFullPage(true); // the report places its own margins
    printer.setCopyCount(1);
    printer.setPrintRange(QPrinter::AllPages);
    printer.setDuplex(QPrinter::DuplexNone);
    printer.setPaperSource(QPrinter::Auto);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Imprimir"));
    // Restricts the page range the dialog accepts to the document's pages.
    dialog.setMinMax(1, m_doc->pageCount());
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange |
                      QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintShowPageSize |
                      QAbstractPrintDialog::PrintCurrentPage);
    if (ui::showModal(&dialog) != QDialog::Accepted) return;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    const bool ok = printOn(printer);
    // Restored before any error box shows.
    QApplication::restoreOverrideCursor();
    if (!ok) ui::error(this, QStringLiteral("Não foi possível imprimir o relatório."));
}

void PreviewWindow::savePdf()
{
    QFileDialog dialog(this, QStringLiteral("Salvar relatório como PDF"), QDir::homePath(),
                       QStringLiteral("Documentos PDF (*.pdf)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.setOption(QFileDialog::DontConfirmOverwrite); // asked below, through the program's own boxes
    dialog.selectFile(QStringLiteral("relatorio.pdf"));
    if (ui::showModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    QString path = dialog.selectedFiles().constFirst();
    // A name typed without a suffix gets .pdf.
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".pdf");
    if (QFileInfo::exists(path) &&
        !ui::confirm(this, QStringLiteral("O arquivo %1 já existe.\rDeseja substituí-lo?").arg(QDir::toNativeSeparators(path))))
        return;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    QString error;
    const bool ok = report::savePdf(*m_doc, path, this, &error);
    QApplication::restoreOverrideCursor();
    // An empty error means the user cancelled, which shows nothing.
    if (!ok && !error.isEmpty()) ui::error(this, error);
}

// ---- progress

ProgressWindow::ProgressWindow(const QString& doing, int total, QWidget* parent)
    : QDialog(parent), m_doing(doing), m_total(total)
{
    setObjectName(QStringLiteral("Progresso"));
    setWindowTitle(QStringLiteral("corvanta - Relatório"));
    setWindowModality(Qt::ApplicationModal);
    Label = new QLabel(this);
    Label->setObjectName(QStringLiteral("Label"));
    Label->setTextFormat(Qt::PlainText);
    Bar = new QProgressBar(this);
    Bar->setObjectName(QStringLiteral("Bar"));
    // A floor of 1 keeps a zero total from turning the bar into a busy indicator.
    Bar->setRange(0, std::max(1, total));
    Bar->setTextVisible(true);
    CancelButton = new QPushButton(QStringLiteral("&Cancelar"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    connect(CancelButton, &QPushButton::clicked, this, &ProgressWindow::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label);
    layout->addWidget(Bar);
    layout->addLayout(buttons);
    setMinimumWidth(360);
    // Fills the label before the window first shows.
    setDone(0);
}

void ProgressWindow::setDone(int done)
{
    // "Salvando o PDF: página 120 de 30304"
    Label->setText(QStringLiteral("%1: página %2 de %3").arg(m_doing).arg(done).arg(m_total));
    // Pages past the total fill the bar without passing its maximum.
    Bar->setValue(std::min(done, Bar->maximum()));
    emit progressed(done);
}

void ProgressWindow::done(int result)
{
    // Accept, reject, Esc and closing the window all pass through here, so every way of ending it
    // marks the run cancelled.
    m_cancelled = true;
    QDialog::done(result);
}

void setProgressDelay(int milliseconds) { g_progressDelay = milliseconds; }
int progressDelay() { return g_progressDelay; }

RunEnd runWithProgress(PageWriter& writer, const QString& doing, QWidget* parent)
{
    // Local to the run, so the window goes away on every return.
    ProgressWindow window(doing, writer.total(), parent);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Checked before each slice, so a cancel stops the run between two slices and no further
        // page is started.
        if (window.cancelled() || ui::ending() || ui::interrupted()) return RunEnd::Cancelled;
        const bool more = writer.drawSome(kSliceMs);
        // Failure is checked before the end of the pages, so a writer that fails on its last slice
        // is not reported as done.
        if (writer.failed()) return RunEnd::Failed;
        if (!more) return RunEnd::Done;
        // The window shows once, after the delay; shorter runs never show it.
        if (!window.isVisible() && clock.elapsed() >= g_progressDelay) {
            window.adjustSize();
            ui::centreOnScreen(&window);
            window.show();
        }
        window.setDone(writer.done());
        // Until the window shows, clicks and keys wait: nothing may change under the run.
        QCoreApplication::processEvents(window.isVisible() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    }
}

bool savePdf(const Document& doc, const QString& path, QWidget* parent, QString* error)
{
    // Cleared first, so an empty error on return means a cancel.
    if (error) error->clear();
    PdfFile file(path, doc.definition());
    if (!file.open(error)) return false;
    std::vector<int> pages(static_cast<size_t>(doc.pageCount()));
    for (int i = 0; i < doc.pageCount(); ++i) pages[size_t(i)] = i;
    PageWriter writer(doc, file.device(), pages);
    RunEnd end = RunEnd::Failed;
    if (writer.begin()) end = runWithProgress(writer, QStringLiteral("Salvando o PDF"), parent);
    // The writer is ended whatever happened to the run.
    const bool ended = writer.end();
    if (end == RunEnd::Cancelled) return false; // the file is dropped unwritten
    if (end == RunEnd::Failed || !ended) {
        if (error) *error = QStringLiteral("Não foi possível gravar o arquivo %1.").arg(path);
        return false;
    }
    // Only a complete run reaches the commit, whose own failure is reported through error.
    return file.commit(error);
}

// ---- preview

bool previewing(const Definition& def) { return openPreviews().contains(def.name); }

bool preview(const Definition& def, const DatasetResolver& resolve, QWidget* parent)
{
    if (previewing(def)) return false;
    // Taken before anything is built, so the preview cannot be opened again while it is being
    // built or shown.
    openPreviews().insert(def.name);
    // Removes the name on every way out of the function, exceptions included.
    struct Done {
        QString name;
        ~Done() { openPreviews().remove(name); }
    } done{def.name};

    auto doc = std::make_shared<const Document>(def, resolve);
    // Reading the report through leaves its dataset on the last row.
    db::Dataset* master = resolve ? resolve(def.dataSet) : nullptr;
    // Moves only a browsing dataset that has rows.
    if (master && master->state() == db::State::Browse && master->recordCount() > 0) master->last();
    PreviewWindow window(doc, parent);
    ui::showModal(&window);
    return true;
}

} // namespace report
