#pragma once
// The report's preview window: pages through a document and zooms it, drawing only the
// page on screen, prints through the platform's print dialog and saves the report as PDF.
#include "toolkit/Report.h"

#include <QDialog>
#include <QImage>
#include <QKeySequence>
#include <QStyle>
#include <QWidget>

#include <functional>
#include <memory>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QToolButton;
class QPrinter;

namespace report {

// One page at a zoom; the page is drawn when it is first painted at that zoom.
class PageView : public QWidget {
    Q_OBJECT
public:
    PageView(const Document& doc, QWidget* parent = nullptr);
    int page() const { return m_page; }
    void setPage(int page);
    double zoom() const { return m_zoom; }
    void setZoom(double zoom); // 1: the paper at its size on this screen
    double pixelsPerMM(double zoom) const;
    QSize sizeHint() const override;

signals:
    void pageShown(int page); // after the page has been painted on screen

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QSize pageSize() const;
    const Document& m_doc;
    int m_page = 0;
    double m_zoom = 1;
    QImage m_image;
    int m_imagePage = -1;
    double m_imageZoom = 0;
};

class PreviewWindow : public QDialog {
    Q_OBJECT
public:
    enum class Fit { None, Width, Page };

    explicit PreviewWindow(std::shared_ptr<const Document> doc, QWidget* parent = nullptr);
    ~PreviewWindow() override;

    const Document& document() const { return *m_doc; }
    int currentPage() const { return m_view->page(); } // 0-based
    void setPage(int page);
    double zoom() const { return m_view->zoom(); }
    void setZoom(double zoom);
    void zoomIn();
    void zoomOut();
    void fitWidth();
    void fitPage();
    Fit fit() const { return m_fit; }

    // The platform's print dialog (printer, page range, copies), landscape as the report is.
    void print();
    // Asks for a file name and writes the whole report there as PDF.
    void savePdf();
    // Prints the pages the printer's settings ask for, showing the progress of a long run;
    // false when the printer refused. A run cancelled is no failure.
    bool printOn(QPrinter& printer);

    PageView* view() const { return m_view; }
    QToolButton *First, *Prior, *Next, *Last, *ZoomOut, *ZoomIn, *FitWidth, *FitPage, *PrintButton, *SaveButton, *CloseButton;
    QSpinBox* PageBox;
    QLabel* PageCount;

signals:
    void pageShown(int page);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void buildControls(); // the page and zoom controls, print, PDF and close
    QToolButton* button(const char* name, const QString& text, const QString& tip, QStyle::StandardPixmap pic,
                        const QKeySequence& key, const std::function<void()>& handler);
    QHBoxLayout* controlBar(); // the controls in a row above the page
    void applyFit();
    void refreshControls();
    std::shared_ptr<const Document> m_doc;
    QScrollArea* m_scroll;
    PageView* m_view;
    Fit m_fit = Fit::Width;
};

// While the pages of a long run are drawn (a PDF saved, a listing printed): the pages done
// and the pages to do, and Cancelar, which stops the run between two pages.
class ProgressWindow : public QDialog {
    Q_OBJECT
public:
    ProgressWindow(const QString& doing, int total, QWidget* parent);
    void setDone(int done);
    bool cancelled() const { return m_cancelled; }
    // The run never ends the window itself: its ending, by Cancelar, Esc, closing it or the
    // program's end, is a cancel.
    void done(int result) override;

    QLabel* Label;
    QProgressBar* Bar;
    QPushButton* CancelButton;

signals:
    void progressed(int done); // after the window has been told of more pages done

private:
    QString m_doing;
    int m_total;
    bool m_cancelled = false;
};

enum class RunEnd { Done, Cancelled, Failed };

// Draws the writer's pages in short slices from the event loop, so that the windows keep
// being painted; once the run has lasted progressDelay() milliseconds the progress window
// shows (modal: nothing else can be touched meanwhile). A run ends cancelled by Cancelar
// or when the program is asked to end.
RunEnd runWithProgress(PageWriter& writer, const QString& doing, QWidget* parent);
void setProgressDelay(int milliseconds);
int progressDelay();

// The whole document as a PDF at `path`, with the progress of a long run. False when it was
// not written: with the reason in `error`, or with `error` empty when the user cancelled.
// Either way nothing is left under `path` but an older file, untouched.
bool savePdf(const Document& doc, const QString& path, QWidget* parent, QString* error);

// Builds the document over the datasets' current rows, leaves the report's dataset on its
// last row, and shows the preview until the user closes it. While a preview of the same
// report is open it does nothing and returns false.
bool preview(const Definition& def, const DatasetResolver& resolve, QWidget* parent);
bool previewing(const Definition& def);

} // namespace report
