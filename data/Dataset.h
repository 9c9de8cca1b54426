#pragma once
// Datasets over the engine: a select whose rows are buffered on the client,
// statements that write each change at once, states and a data source that reports them.
#include "data/Engine.h"
#include "data/RowStore.h"

#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <functional>
#include <limits>
#include <memory>
#include <unordered_map>

namespace db {

// How a dataset read on demand goes to the server, in one place.
struct Paging {
    // Rows per request: a grid's screen and a margin either side, so that a step or a Page Down
    // costs no request of its own and a jump anywhere costs one.
    int blockRows = 100;
    // Blocks kept at most (the least recently looked at go first): rows already read may be
    // looked at again without asking, while memory stays bounded, some 25 MB for the vehicles.
    int blocksKept = 1000;
};

enum class State { Inactive, Browse, Edit, Insert };

enum class FieldType { Integer, Text, Date, Decimal };

class Dataset;

class Field {
public:
    Field(Dataset* ds, int index, QString fieldName, FieldType type, int size, bool required)
        : m_ds(ds), m_index(index), m_fieldName(std::move(fieldName)), m_type(type), m_size(size), m_required(required)
    {
    }
    const QString& fieldName() const { return m_fieldName; }
    QString name() const; // the component name: dataset name followed by the field name
    FieldType type() const { return m_type; }
    int size() const { return m_size; }
    bool required() const { return m_required; }
    int index() const { return m_index; }
    Dataset* dataset() const { return m_ds; }

    // Of the current row; null when there is none.
    Value value() const;
    bool isNull() const { return value().isNull(); }
    QString asString() const { return value().asText(); }
    qint64 asInteger() const { return value().asInteger(); }
    QDate asDate() const { return value().asDate(); }

    // Only while the dataset is in edit or insert state.
    void setValue(const Value& v);
    void setAsString(const QString& s) { setValue(s.isEmpty() ? Value::null() : Value::ofText(s)); }
    void setAsInteger(qint64 i) { setValue(Value::ofInt(i)); }
    void setAsDate(const QDate& d) { setValue(Value::ofDate(d)); }
    void clear() { setValue(Value::null()); }

private:
    Dataset* m_ds;
    int m_index;
    QString m_fieldName;
    FieldType m_type;
    int m_size;
    bool m_required;
};

class DataSource : public QObject {
    Q_OBJECT
public:
    DataSource(const QString& name, Dataset* ds, QObject* parent = nullptr);
    Dataset* dataSet() const { return m_ds; }
    bool autoEdit = true;
    // A bound control is about to change a value: a browsing dataset starts an edit.
    // Returns whether the dataset can now take values.
    bool startEdit();

    // Bound controls holding a typed value not yet written (a date being typed)
    // register here; every post writes those values first.
    void addUpdater(QObject* owner, std::function<void()> write);
    void updateRecord();

signals:
    // After every change of the dataset's state, and only on a change.
    void stateChanged(db::DataSource* source);

private:
    friend class Dataset;
    Dataset* m_ds;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_updaters;
};

class Dataset : public QObject {
    Q_OBJECT
public:
    Dataset(const QString& name, Database* db, Transaction* tra, QObject* parent = nullptr);
    ~Dataset() override;

    // ---- definition
    void addField(const QString& fieldName, FieldType type, int size = 0, bool required = false);
    void setGenerator(const QString& generator, const QString& field) { m_genName = generator; m_genField = field; }
    QStringList selectSQL() const { return m_select; }
    void setSelectSQL(const QStringList& lines);
    void clearSelectSQL() { setSelectSQL({}); }
    void addSelectLine(const QString& line);
    // The select as one text: every line followed by a carriage return and a line feed.
    QString selectText() const;
    QStringList insertSQL, modifySQL, deleteSQL, refreshSQL;
    // Before an altered row is written, lock it and read it again through the refresh
    // statement: a row another workstation changed or deleted since it was read fails
    // the post instead of being overwritten with the values read before.
    bool checkBeforeModify = false;

    // ---- fields
    int fieldCount() const { return int(m_fields.size()); }
    Field* field(int i) const { return m_fields[size_t(i)].get(); }
    Field* fieldByName(const QString& fieldName) const; // throws when absent
    Field* findField(const QString& fieldName) const;   // null when absent

    // ---- parameters of the select, by distinct name in order of first appearance
    int paramCount() const;
    QString paramName(int i) const;
    QString paramText(int i) const; // a date as dd/mm/yyyy, null as empty
    void setParamText(const QString& name, const QString& text);
    void setParamText(int i, const QString& text);
    void setParamDate(const QString& name, const QDate& d);

    // ---- life
    void open();
    // An opening whose first sight is its final rows (a new record shown last): on demand, with
    // the size of the same selection known from its last opening and an order read as fast
    // backwards, it reads the final block alone, the current row the last; otherwise as open().
    void openAtEnd();
    void close();
    bool isOpen() const { return m_state != State::Inactive; }
    State state() const { return m_state; }
    bool editing() const { return m_state == State::Edit || m_state == State::Insert; }

    void append();
    void insert(); // a new empty row before the current one
    void edit(); // on an empty dataset it appends instead
    void post();
    void cancel();
    void deleteRow();
    void refresh();

    // ---- position and rows
    // What each call costs. A buffered dataset holds the rows its cursor has read, in order; one
    // read on demand (readOnDemand) holds only blocks of rows near where they were last looked
    // at, and reads any other row when it is asked for, by its position in the result.
    //   Cheap on both: rowCount(), currentRow(), the current row's values.
    //   The server's count on demand, when it has not come yet: recordCount(), fetchAll(),
    //   fetchMore(), and last() after an opening with nothing to go by (see countState).
    //   A screen at most on demand: setCurrentRow(), last(), valueAt() of a row not held.
    //   Every row on a buffered dataset: fetchAll().
    //   Every row, in order, on both: forEachRow() (on demand without holding them all).
    //
    // The size of the result: on demand, counted by the server with the dataset's own
    // transaction after the opening, then moved by this dataset's own posts and deletions;
    // buffered, the rows read so far.
    //
    // On demand the count runs on another thread after an opening (the window answers with the
    // first block): recordCount() waits for it where it has not come yet; rowCount() never waits
    // and gives, until it comes, an estimate (see countState); counted() tells its arrival.
    int recordCount() const;
    int rowCount() const { return shownCount() + (m_state == State::Insert ? 1 : 0); }
    enum class Count {
        Exact,     // the server's count (buffered: the rows read so far)
        Estimated, // counting; meanwhile the last count of the same selection, moved by this dataset's own changes
        Counting,  // counting; meanwhile the rows of the first block
    };
    Count countState() const { return m_countState; }
    int currentRow() const { return m_cur; }
    void setCurrentRow(int row);
    void first() { setCurrentRow(0); }
    void last();
    // On demand: whether the size is known or estimated from the same selection; fetchMore() and
    // fetchAll() wait for the count.
    bool fetchedAll() const { return m_onDemand ? m_countState != Count::Counting : !m_cursor.isOpen(); }
    int fetchMore(int rows); // returns how many rows it added
    void fetchAll();
    // Visits every row of the result in order, first to last, until visit returns false; the
    // current row stays where it was.
    void forEachRow(const std::function<bool(int row)>& visit);
    // Throws Error when a row not held cannot be read (the connection lost): the grid, which
    // paints what it can, asks through tryValueAt instead.
    Value valueAt(int row, int fieldIndex) const;
    // The current row as it was read, also while it is being altered (null on a new row).
    Value readValue(int fieldIndex) const;
    bool tryValueAt(int row, int fieldIndex, Value& v, QString* failure = nullptr) const;

    // ---- reading on demand
    // Set while closed. Each opening then reads one block (the rows a grid shows and a margin)
    // and counts the result on the server; any other row is read when asked for, through the
    // select itself with a window of positions added (see windowText).
    void readOnDemand(const Paging& paging);
    // Back to holding every row read, in order (the default). Set while closed.
    void readBuffered();
    // Columns whose order the engine reads as fast backwards as forwards (an index each way):
    // the final rows of a query ordered by one of them are read through the reversed order.
    void setReversibleOrders(const QStringList& columns) { m_reversible = columns; }
    bool readsOnDemand() const { return m_onDemand; }
    const Paging& paging() const { return m_paging; }
    // The rows the server has delivered since the dataset was opened.
    int rowsRead() const { return m_rowsRead; }
    // The rows the dataset holds now, read or posted.
    int rowsHeld() const;

    using Bookmark = qint64; // -1: none
    Bookmark bookmark() const;
    void gotoBookmark(Bookmark b);

    // Bytes held for the buffered rows.
    size_t bufferBytes() const { return m_rows.bytes() + m_order.capacity() * sizeof(quint32); }
    unsigned rowLength() const { return m_rows.rowLength(); }

    DataSource* dataSource() const { return m_source; }
    const QString& name() const { return m_name; }

    // Called by the transaction.
    void transactionEnded();
    void transactionGone();

signals:
    void afterOpen(db::Dataset* ds);
    void rowsReset();                       // opened, closed or reordered as a whole
    void rowsFetched(int first, int end);   // rows [first, end) read from the cursor
    void rowInserted(int row);              // an appended or posted new row
    void rowRemoved(int row);
    void rowChanged(int row);               // values of a row changed
    void currentChanged(int row);
    void fieldChanged(int fieldIndex);      // a value of the row being edited
    // On demand, the server's count came after the opening: rowCount() was previousRows; the
    // current row is the same row, its number moved with the rows before it.
    void counted(db::Dataset* ds, int previousRows);
    // The count of an opening failed on its thread (the connection lost): its text.
    void countFailed(const QString& text);

private:
    friend class Field;
    friend class DataSource;
    void setState(State s);
    std::vector<int> columnsOf(const Layout& out) const;
    void requireOpen() const;
    const unsigned char* rowPtr(int row) const;
    const unsigned char* currentPtr() const;
    Value bufferValue(const unsigned char* buf, const QString& fieldName) const;
    Value statementValue(const QString& name, const unsigned char* current, const unsigned char* old) const;
    void ensurePrepared(Statement& st, const QStringList& text);
    void startInsert(int pos);
    void requireUnchanged(const unsigned char* old);
    bool fetchOne();
    int fetchRows(int max);
    int readRows(int max);
    void closeCursor();
    // Reading on demand.
    void openLooking(bool atEnd);
    void openOnDemand();
    void openOnDemandAtEnd();
    void startOnDemand(); // the statement prepared, nothing held
    void opened(int current);
    QString windowText() const;
    QString countText() const;
    QString countKey() const;
    QString genText() const;
    QString reversedText() const;
    int shownCount() const { return m_onDemand ? m_total + int(m_tail.size()) : int(m_order.size()); }
    int endStart() const { return m_total - int(m_end.size()); }
    void readEnd();
    void scheduleCount();
    void startCount();
    void awaitCount();
    void joinCount(); // the count's thread, in the notice on the window's thread
    void settleCount(); // awaitCount, its failure left to what follows
    void dropCount();
    void countArrived(quint64 ticket);
    void applyCount(qint64 value);
    std::vector<unsigned char> selectInput(int firstRow) const;
    unsigned char* heldRow(int row);      // reads its block when not held; throws when it cannot
    const unsigned char* storedRow(int row) const;
    int readBlock(int block);             // returns the rows it holds
    void dropBlocksFrom(int block);
    void keepBlocksBounded(int keep);
    int paramIndex(const QString& name) const;
    void parseParams() const;
    void setFieldValue(int index, const Value& v);

    QString m_name;
    Database* m_db;
    Transaction* m_tra;
    DataSource* m_source = nullptr;
    QStringList m_select;
    QString m_genName, m_genField;
    std::vector<std::unique_ptr<Field>> m_fields;
    std::vector<int> m_columnOf; // column of the select's result for each field

    mutable bool m_paramsParsed = false;
    mutable std::vector<QString> m_paramNames;
    mutable std::vector<Value> m_paramValues;

    Statement m_selectStmt, m_insertStmt, m_modifyStmt, m_deleteStmt, m_refreshStmt, m_genStmt, m_lockStmt;
    Cursor m_cursor;
    Layout m_layout;
    RowStore m_rows;
    std::vector<quint32> m_order; // row number -> slot
    std::vector<unsigned char> m_editBuf;
    std::vector<unsigned char> m_oldBuf; // the row being altered as it was read
    int m_rowsRead = 0;

    bool m_onDemand = false;
    Paging m_paging;
    Statement m_countStmt, m_reverseStmt;
    QStringList m_reversible;
    // The count of an opening, on a thread of its own over the same connection (the client
    // library serialises the calls on it); joined before anything that ends or changes what it counts.
    struct CountJob {
        qint64 value = 0;
        std::exception_ptr error;
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false; // the thread's work has ended
    };
    enum class CountRun { None, Scheduled, Running };
    CountRun m_countRun = CountRun::None;
    std::thread m_countThread;
    std::shared_ptr<CountJob> m_countJob;
    quint64 m_countTicket = 0;
    Count m_countState = Count::Exact;
    QString m_estimateKey; // the selection the last exact count was of
    int m_estimate = 0;    // that count, moved by this dataset's own posts and deletions
    std::vector<std::vector<unsigned char>> m_end;   // the final rows, read backwards: the last is row m_total - 1
    struct Block {
        std::vector<unsigned char> bytes;
        int rows = 0;
        quint64 used = 0;
    };
    mutable std::unordered_map<int, Block> m_blocks; // block number -> its rows
    mutable quint64 m_useClock = 0;
    std::vector<std::vector<unsigned char>> m_tail;  // rows posted since the opening, shown last
    int m_total = 0;        // rows of the result on the server, as counted at opening
    int m_cursorNext = -1;  // the position the open cursor delivers next; -1: none open
    int m_cur = -1;
    int m_insertPos = -1;
    State m_state = State::Inactive;
};

} // namespace db
