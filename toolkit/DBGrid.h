#pragma once
// A grid over a dataset through a virtual model: rows are read from the dataset's
// buffer as they are painted, never copied into items.
#include "data/Dataset.h"
#include "toolkit/DBControls.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QTableView>
#include <QTimer>

namespace ui {

struct GridColumn {
    QString field;
    QString title; // empty: the field name
    int width = -1; // -1: wide enough for the field
};

class DatasetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    DatasetModel(db::Dataset* ds, QObject* parent);
    void setColumns(const QList<GridColumn>& cols);
    const QList<GridColumn>& columns() const { return m_cols; }
    db::Dataset* dataset() const { return m_ds; }
    // While rows come and go the view moves its current row by itself; that is no choice of the user's.
    bool changingRows() const { return m_changing; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    // Rows a buffered dataset reads each time the view runs out of them: a screenful or a few,
    // so that opening a large result waits for no more than the grid shows. A dataset read on
    // demand knows its size at opening and reads what the view paints (db::Paging).
    static constexpr int kRowsPerRequest = 100;

signals:
    // A row the view painted could not be read (the connection lost): told once per reading.
    void readFailed(const QString& text);

private:
    void reset();
    void counted(int previousRows);
    void fetched(int first, int end);
    void inserted(int row);
    void removed(int row);
    void changed(int row);
    void current(int row);
    QPointer<db::Dataset> m_ds;
    QList<GridColumn> m_cols;
    QList<int> m_fieldIndex;
    int m_rows = 0; // the rows the view has been told of
    int m_current = -1;
    mutable bool m_failureTold = false;
    bool m_changing = false;
};

class DBGrid : public QTableView {
    Q_OBJECT
public:
    DBGrid(const QString& name, QWidget* parent);
    // recover runs before a row change, a deletion, an insertion or an edit started in the grid.
    void bind(db::DataSource* src, const QList<GridColumn>& cols, RecoverConnection recover = {});
    db::Dataset* dataset() const { return m_model ? m_model->dataset() : nullptr; }
    DatasetModel* datasetModel() const { return m_model; }
    // Shows or hides the column of a field; it keeps its position.
    void setFieldVisible(const QString& field, bool visible)
    {
        setColumnHidden(columnOf(field), !visible);
        fitWholeValues();
    }
    QString columnField(int column) const { return m_model->columns().at(column).field; }
    int columnOf(const QString& field) const; // -1 when no column shows it
    int Tag = 0; // free for the window's own use

    // Editing in the cells: typing into a cell (or F2) edits the current row, Insert starts
    // a new row before it, moving down from the last row appends one. Letters typed into
    // a cell become capitals when upperCase is on.
    void setCellEditing(bool on, bool upperCase = false);
    bool cellEditing() const { return m_cellEditing; }
    // The editor over the current cell while a cell is being edited, else null.
    DBEdit* openCellEditor() const;

signals:
    void titleClick(int column, const QString& field);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void updateGeometries() override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

private:
    friend class CellEditor;
    void followDataset(int row);
    // Widens the columns of numbers and dates to the widest value on view: none is ever cut.
    void fitWholeValues();
    bool m_fitting = false;
    QList<int> m_givenWidths; // as bound: what a column of numbers is never narrower than
    bool m_sideways = false; // the current cell moves to another column: the grid may scroll sideways
    bool cellKey(QKeyEvent* e); // a key of the editing in the cells; true when taken
    void openEditor(QKeyEvent* typed);
    void placeEditor();
    void editorKey(int key);
    void editingStateChanged();
    DatasetModel* m_model = nullptr;
    bool m_following = false;
    int m_keptScroll = -1; // the horizontal position across a reading anew; -1: none kept
    bool m_cellEditing = false;
    bool m_upperCase = false;
    QList<QPointer<DBEdit>> m_editors; // one per column, made when first needed
    QPointer<db::DataSource> m_source;
    RecoverConnection m_recover;
    QPointer<DBEdit> m_open;
    int m_openColumn = 0;
    bool m_openedWhileBrowsing = false; // Escape then puts the row back as it was
};

} // namespace ui
