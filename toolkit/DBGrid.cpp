#include "toolkit/DBGrid.h"
#include "toolkit/Prompter.h"
#include "toolkit/Widgets.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>

namespace ui {

DatasetModel::DatasetModel(db::Dataset* ds, QObject* parent) : QAbstractTableModel(parent), m_ds(ds)
{
    connect(ds, &db::Dataset::rowsReset, this, &DatasetModel::reset);
    connect(ds, &db::Dataset::rowsFetched, this, &DatasetModel::fetched);
    connect(ds, &db::Dataset::counted, this, [this](db::Dataset*, int previous) { counted(previous); });
    connect(ds, &db::Dataset::countFailed, this, [this](const QString& text) {
        if (m_failureTold) return;
        m_failureTold = true;
        emit readFailed(text);
    });
    connect(ds, &db::Dataset::rowInserted, this, &DatasetModel::inserted);
    connect(ds, &db::Dataset::rowRemoved, this, &DatasetModel::removed);
    connect(ds, &db::Dataset::rowChanged, this, &DatasetModel::changed);
    connect(ds, &db::Dataset::currentChanged, this, &DatasetModel::current);
    m_rows = ds->rowCount();
}

void DatasetModel::setColumns(const QList<GridColumn>& cols)
{
    beginResetModel();
    m_cols = cols;
    m_fieldIndex.clear();
    for (const GridColumn& c : cols) m_fieldIndex << m_ds->fieldByName(c.field)->index();
    endResetModel();
}

int DatasetModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }
int DatasetModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_cols.size()); }

QVariant DatasetModel::data(const QModelIndex& index, int role) const
{
    if (!m_ds || !index.isValid() || index.row() >= m_rows) return {};
    if (role == Qt::DisplayRole) {
        db::Value v;
        QString failure;
        if (m_ds->tryValueAt(index.row(), m_fieldIndex[index.column()], v, &failure)) return v.asText();
        // Painting cannot show a box: the failure is told once, right after.
        if (!m_failureTold) {
            m_failureTold = true;
            auto* self = const_cast<DatasetModel*>(this);
            QMetaObject::invokeMethod(self, [self, failure] { emit self->readFailed(failure); }, Qt::QueuedConnection);
        }
        return {};
    }
    if (role == Qt::TextAlignmentRole) {
        const db::FieldType t = m_ds->field(m_fieldIndex[index.column()])->type();
        const bool number = t == db::FieldType::Integer || t == db::FieldType::Decimal;
        return QVariant::fromValue(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
    }
    return {};
}

QVariant DatasetModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (role != Qt::DisplayRole) return {};
    if (o == Qt::Horizontal) {
        const GridColumn& c = m_cols.value(section);
        return c.title.isEmpty() ? c.field : c.title;
    }
    // The row indicator: the current row, or the row being added.
    if (section != m_current || !m_ds) return QString();
    if (m_ds->state() == db::State::Insert) return QStringLiteral("*");
    if (m_ds->state() == db::State::Edit) return QStringLiteral("I");
    return QStringLiteral("\u25B6");
}

bool DatasetModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && m_ds && m_ds->isOpen() && !m_ds->fetchedAll();
}

void DatasetModel::fetchMore(const QModelIndex& parent)
{
    if (canFetchMore(parent)) m_ds->fetchMore(kRowsPerRequest);
}

void DatasetModel::reset()
{
    m_changing = true;
    m_failureTold = false;
    beginResetModel();
    m_rows = m_ds->rowCount();
    m_current = m_ds->currentRow();
    endResetModel();
    m_changing = false;
}

void DatasetModel::counted(int previousRows)
{
    // The server's count replaced the estimate the view was shown: the rows at the end moved.
    if (m_ds->rowCount() != previousRows || m_ds->rowCount() != m_rows) reset();
}

void DatasetModel::fetched(int first, int end)
{
    if (end <= first) return;
    if (first > m_rows) return;
    beginInsertRows({}, first, end - 1);
    m_rows += end - first;
    endInsertRows();
}

void DatasetModel::inserted(int row)
{
    m_changing = true;
    beginInsertRows({}, row, row);
    ++m_rows;
    endInsertRows();
    m_changing = false;
}

void DatasetModel::removed(int row)
{
    if (row >= m_rows) return;
    m_changing = true;
    beginRemoveRows({}, row, row);
    --m_rows;
    endRemoveRows();
    m_changing = false;
}

void DatasetModel::changed(int row)
{
    if (row < 0 || row >= m_rows) return;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, row, row);
}

void DatasetModel::current(int row)
{
    const int old = m_current;
    m_current = row;
    if (old >= 0 && old < m_rows) emit headerDataChanged(Qt::Vertical, old, old);
    if (row >= 0 && row < m_rows) emit headerDataChanged(Qt::Vertical, row, row);
}

// ---- grid

int DBGrid::columnOf(const QString& field) const
{
    if (!m_model) return -1;
    const QList<GridColumn>& cols = m_model->columns();
    for (int c = 0; c < cols.size(); ++c)
        if (cols[c].field == field) return c;
    return -1;
}

DBGrid::DBGrid(const QString& name, QWidget* parent) : QTableView(parent)
{
    setObjectName(name);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(false);
    setShowGrid(true);
    setWordWrap(false);
    setTabKeyNavigation(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(17);
    verticalHeader()->setFixedWidth(13);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int c) { emit titleClick(c, columnField(c)); });
}

void DBGrid::bind(db::DataSource* src, const QList<GridColumn>& cols, RecoverConnection recover)
{
    m_source = src;
    m_recover = std::move(recover);
    m_model = new DatasetModel(src->dataSet(), this);
    m_model->setColumns(cols);
    setModel(m_model);
    const int charWidth = fontMetrics().averageCharWidth();
    for (int i = 0; i < cols.size(); ++i) {
        int w = cols[i].width;
        if (w < 0) {
            const db::Field* f = src->dataSet()->fieldByName(cols[i].field);
            const int chars = f->type() == db::FieldType::Date ? 10 : f->type() == db::FieldType::Text ? f->size() : 10;
            // Room for the field's characters and for its whole title as the header draws it.
            w = std::max(chars * charWidth + 8, horizontalHeader()->sectionSizeHint(i));
        }
        setColumnWidth(i, w);
        m_givenWidths << w;
    }
    connect(src->dataSet(), &db::Dataset::currentChanged, this, &DBGrid::followDataset);
    // A row that could not be painted: the failure's own text, the lost connection's among them;
    // the next action brings the connection back as after any loss.
    connect(m_model, &DatasetModel::readFailed, this, [this](const QString& text) { error(this, text); });
    // Read anew (a search, a filter, a title click), the rows change but not the columns: the
    // grid stays scrolled where the clerk left it, to the column they were working on.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        if (m_keptScroll < 0) m_keptScroll = horizontalScrollBar()->value();
    });
    connect(src->dataSet(), &db::Dataset::rowsReset, this, [this] { followDataset(dataset()->currentRow()); });
    connect(src->dataSet(), &db::Dataset::counted, this, [this](db::Dataset* ds, int previous) {
        if (ds->rowCount() != previous) followDataset(ds->currentRow());
    });
    connect(src, &db::DataSource::stateChanged, this, &DBGrid::editingStateChanged);

    auto fit = [this] { fitWholeValues(); };
    connect(m_model, &QAbstractItemModel::modelReset, this, fit);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, fit);
    connect(m_model, &QAbstractItemModel::dataChanged, this, fit);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, fit);
    // Narrowed by hand: back to whole, once the header has finished the resizing it reports.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { QTimer::singleShot(0, this, &DBGrid::fitWholeValues); });
    fitWholeValues();
}

void DBGrid::fitWholeValues()
{
    db::Dataset* ds = dataset();
    if (m_fitting || !ds || !m_model || m_model->rowCount() == 0) return;
    m_fitting = true;
    // The rows on view; those below them widen the column when they are scrolled to.
    const int first = std::max(0, rowAt(0));
    int last = rowAt(viewport()->height() - 1);
    if (last < 0) last = m_model->rowCount() - 1;
    const QFontMetrics fm(font());
    // What an item view keeps beside a cell's text: the style's margin on each side, the grid line.
    const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + (showGrid() ? 1 : 0);
    for (int c = 0; c < m_model->columnCount(); ++c) {
        if (isColumnHidden(c)) continue; // fitted when shown
        const db::FieldType t = ds->fieldByName(columnField(c))->type();
        if (t != db::FieldType::Integer && t != db::FieldType::Decimal && t != db::FieldType::Date) continue;
        int widest = 0;
        for (int r = first; r <= last; ++r)
            widest = std::max(widest, fm.horizontalAdvance(m_model->data(m_model->index(r, c), Qt::DisplayRole).toString()));
        // A digit cut off is a wrong number: never narrower than the whole value, nor than its given width.
        const int least = std::max(widest + margins, m_givenWidths.value(c));
        if (columnWidth(c) < least) setColumnWidth(c, least);
    }
    m_fitting = false;
}

void DBGrid::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    // The grid moves by rows: a row clicked, followed or jumped to keeps the columns where the
    // clerk scrolled them. Only a move to another column (arrows, editing in a cell) scrolls sideways.
    const int sideways = horizontalScrollBar()->value();
    QTableView::scrollTo(index, hint);
    if (!m_sideways) horizontalScrollBar()->setValue(sideways);
}

void DBGrid::updateGeometries()
{
    QTableView::updateGeometries();
    // The scroll bars get their ranges back here, after the rows were read anew.
    if (m_keptScroll >= 0 && model() && model()->rowCount() > 0) {
        horizontalScrollBar()->setValue(m_keptScroll);
        m_keptScroll = -1;
    }
}

void DBGrid::followDataset(int row)
{
    if (m_following) return;
    m_following = true;
    if (row >= 0 && row < m_model->rowCount()) {
        // Without a current cell, the leftmost column on view: following a row never scrolls sideways.
        const int col = currentIndex().isValid() ? currentIndex().column() : std::max(0, columnAt(0));
        const QModelIndex i = m_model->index(row, std::max(0, col));
        const auto rows = selectionBehavior() == QAbstractItemView::SelectRows ? QItemSelectionModel::Rows
                                                                              : QItemSelectionModel::NoUpdate;
        selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | rows);
        scrollTo(i);
    } else {
        selectionModel()->clear();
    }
    m_following = false;
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    if (m_following || m_model->changingRows() || !current.isValid() || !dataset() || !dataset()->isOpen() || dataset()->editing()) return;
    if (current.row() == dataset()->currentRow()) return;
    const int row = current.row();
    m_following = true;
    // The rows read again over a new connection; the clicked row is then moved to.
    if (runRecovery(this, m_recover)) guard(this, [&] { dataset()->setCurrentRow(row); });
    m_following = false;
    // The row highlighted, the row indicator and the form are one row: where the dataset did not
    // move there (a row that could not be read, a connection brought back meanwhile), the
    // highlight goes back to the dataset's row.
    if (dataset() && dataset()->currentRow() != currentIndex().row()) followDataset(dataset()->currentRow());
}

QModelIndex DBGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // Ctrl+End goes to the last row of the result, not to the last row read so far: a buffered
    // dataset reads the rest first; one read on demand waits for its count where it has not even an
    // estimate, and reads only the final rows.
    if (action == MoveEnd && (modifiers & Qt::ControlModifier)) {
        db::Dataset* ds = dataset();
        if (ds && ds->isOpen() && !ds->fetchedAll()) {
            if (!runRecovery(this, m_recover)) return currentIndex();
            guard(this, [&] { ds->fetchAll(); });
        }
    }
    const QModelIndex to = QTableView::moveCursor(action, modifiers);
    // Ctrl+Home and Ctrl+End change the row only, as a click on a row does.
    if ((action == MoveHome || action == MoveEnd) && (modifiers & Qt::ControlModifier) && to.isValid() &&
        currentIndex().isValid())
        return m_model->index(to.row(), currentIndex().column());
    return to;
}

void DBGrid::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Delete && (e->modifiers() & Qt::ControlModifier)) {
        db::Dataset* ds = dataset();
        // An empty grid has no row to delete: nothing is asked.
        // A buffered dataset reads the rest of its rows first: the deletion waits for the next
        // commit or rollback, and whatever needs every row meanwhile finds them all, the deleted
        // one gone. Read on demand, the server itself no longer gives the deleted row.
        if (ds && ds->isOpen() && ds->recordCount() > 0 && confirmGridDelete(this) && runRecovery(this, m_recover)) {
            guard(this, [&] {
                ds->fetchAll();
                ds->deleteRow();
            });
        }
        return;
    }
    if (m_cellEditing && cellKey(e)) return;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Tab:
    case Qt::Key_Backtab: m_sideways = true; break;
    case Qt::Key_Home:
    case Qt::Key_End: m_sideways = !ctrl; break;
    default: break;
    }
    QTableView::keyPressEvent(e);
    m_sideways = false;
}

// ---- editing in the cells

// The editor laid over a cell. It is the grid's sibling, not its child: the edit-state
// rules disable the grid as soon as the typing puts its dataset into edit state, and the
// typing goes on in the cell all the same.
class CellEditor : public DBEdit {
public:
    CellEditor(DBGrid* grid, QWidget* parent) : DBEdit(grid->objectName() + QStringLiteral("Editor"), parent), m_grid(grid)
    {
        setFrame(false);
        hide();
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (m_grid) m_grid->editorKey(e->key());
            return;
        default: DBEdit::keyPressEvent(e);
        }
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        DBEdit::focusOutEvent(e);
        if (!pending()) hide(); // a pending value is checked first: refused, it is corrected here
    }
    void leftChecked(bool refused) override
    {
        if (refused) {
            show();
            DBEdit::leftChecked(true);
        } else {
            hide();
        }
    }

private:
    QPointer<DBGrid> m_grid;
};

void DBGrid::setCellEditing(bool on, bool upperCase)
{
    m_cellEditing = on;
    m_upperCase = upperCase;
    for (const auto& ed : m_editors)
        if (ed) ed->setUpperCase(upperCase);
}

DBEdit* DBGrid::openCellEditor() const { return m_open && m_open->isVisible() ? m_open.data() : nullptr; }

bool DBGrid::cellKey(QKeyEvent* e)
{
    db::Dataset* ds = dataset();
    if (!ds || !ds->isOpen() || ds->editing() || !m_source) return false;
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    switch (e->key()) {
    case Qt::Key_Insert:
        if (runRecovery(this, m_recover)) guard(this, [&] { ds->insert(); });
        return true;
    case Qt::Key_Down: {
        if (!runRecovery(this, m_recover)) return true; // the clerk stopped waiting: no row added
        bool appended = false;
        guard(this, [&] {
            if (ds->currentRow() >= ds->recordCount() - 1) ds->fetchMore(1);
            if (ds->currentRow() >= ds->recordCount() - 1) {
                ds->append();
                appended = true;
            }
        });
        return appended;
    }
    case Qt::Key_F2: openEditor(nullptr); return true;
    default: {
        const QString t = e->text();
        if (t.isEmpty() || !t.at(0).isPrint()) return false;
        openEditor(e);
        return true;
    }
    }
}

void DBGrid::openEditor(QKeyEvent* typed)
{
    const int col = std::clamp(currentIndex().column(), 0, m_model->columnCount() - 1);
    if (col < 0) return;
    while (m_editors.size() < m_model->columnCount()) m_editors.append(nullptr);
    if (!m_editors[col]) {
        QWidget* host = parentWidget() ? parentWidget() : viewport();
        auto* ed = new CellEditor(this, host);
        ed->setUpperCase(m_upperCase);
        ed->bind(m_source, columnField(col), m_recover);
        if (host != viewport()) setTabOrder(this, ed); // Tab from the cell goes where it goes from the grid
        m_editors[col] = ed;
    }
    m_open = m_editors[col];
    m_openColumn = col;
    m_openedWhileBrowsing = dataset()->state() == db::State::Browse;
    m_sideways = true; // the cell being edited is shown whole
    scrollTo(currentIndex());
    m_sideways = false;
    placeEditor();
    m_open->show();
    m_open->raise();
    m_open->setFocus(Qt::OtherFocusReason); // the whole text selected: what is typed replaces it
    if (typed) {
        QKeyEvent copy(QEvent::KeyPress, typed->key(), typed->modifiers(), typed->text(), typed->isAutoRepeat(),
                       ushort(typed->count()));
        QApplication::sendEvent(m_open, &copy);
        placeEditor(); // an empty grid has its row only now
    } else {
        m_open->deselect();
        m_open->end(false);
    }
}

void DBGrid::placeEditor()
{
    if (!m_open) return;
    const int row = std::max(0, dataset() ? dataset()->currentRow() : 0);
    QRect r = visualRect(m_model->index(row, m_openColumn));
    if (!r.isValid()) r = QRect(columnViewportPosition(m_openColumn), 0, columnWidth(m_openColumn), verticalHeader()->defaultSectionSize());
    QWidget* host = m_open->parentWidget();
    r.moveTopLeft(host == viewport() ? r.topLeft() : viewport()->mapTo(host, r.topLeft()));
    m_open->setGeometry(r);
}

void DBGrid::editorKey(int key)
{
    if (!m_open) return;
    db::Dataset* ds = dataset();
    if (key == Qt::Key_Escape && m_openedWhileBrowsing && ds && ds->editing()) guard(this, [&] { ds->cancel(); });
    m_open->hide();
    // Back in the grid while it takes keys; once the row is being edited, on to the next control.
    if (isEnabled()) setFocus(Qt::OtherFocusReason);
    else focusNext(this);
}

void DBGrid::editingStateChanged()
{
    db::Dataset* ds = dataset();
    // Posted, cancelled or closed (a rollback): the cell editing is over.
    if (m_open && m_open->isVisible() && (!ds || !ds->editing())) {
        const bool hadFocus = m_open->hasFocus();
        m_open->hide();
        if (hadFocus && isEnabled()) setFocus(Qt::OtherFocusReason);
    }
}

} // namespace ui
