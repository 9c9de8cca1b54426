#include "data/Dataset.h"
#include "data/SqlText.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <limits>

using namespace Firebird;

namespace db {

// ---- field ----------------------------------------------------------------------

QString Field::name() const { return m_ds->name() + m_fieldName; }

Value Field::value() const
{
    const unsigned char* p = m_ds->currentPtr();
    if (!p) return Value::null();
    return decode(m_ds->m_layout.columns[size_t(m_ds->m_columnOf[size_t(m_index)])], p);
}

void Field::setValue(const Value& v) { m_ds->setFieldValue(m_index, v); }

// ---- data source ------------------------------------------------------------------

DataSource::DataSource(const QString& name, Dataset* ds, QObject* parent) : QObject(parent), m_ds(ds)
{
    setObjectName(name);
    ds->m_source = this;
}

bool DataSource::startEdit()
{
    if (m_ds->editing()) return true;
    if (!autoEdit || m_ds->state() != State::Browse) return false;
    m_ds->edit();
    return m_ds->editing();
}

void DataSource::addUpdater(QObject* owner, std::function<void()> write)
{
    m_updaters.emplace_back(owner, std::move(write));
}

void DataSource::updateRecord()
{
    std::erase_if(m_updaters, [](const auto& u) { return u.first.isNull(); });
    const auto list = m_updaters;
    for (const auto& u : list)
        if (u.first) u.second();
}

// ---- dataset ------------------------------------------------------------------------

Dataset::Dataset(const QString& name, Database* db, Transaction* tra, QObject* parent)
    : QObject(parent), m_name(name), m_db(db), m_tra(tra)
{
    setObjectName(name);
    if (m_tra) m_tra->attach(this);
}

Dataset::~Dataset()
{
    dropCount();
    closeCursor();
    if (m_tra) m_tra->detach(this);
}

void Dataset::addField(const QString& fieldName, FieldType type, int size, bool required)
{
    m_fields.push_back(std::make_unique<Field>(this, int(m_fields.size()), fieldName.toUpper(), type, size, required));
}

Field* Dataset::findField(const QString& fieldName) const
{
    for (const auto& f : m_fields)
        if (f->fieldName().compare(fieldName, Qt::CaseInsensitive) == 0) return f.get();
    return nullptr;
}

Field* Dataset::fieldByName(const QString& fieldName) const
{
    Field* f = findField(fieldName);
    if (!f) throw Error(QStringLiteral("%1: Campo '%2' não encontrado").arg(m_name, fieldName));
    return f;
}

void Dataset::setSelectSQL(const QStringList& lines)
{
    // The same text again (a query kept and restored) keeps its prepared statements: a save
    // costs no new prepare.
    if (lines != m_select) {
        dropCount(); // its statement goes
        m_selectStmt.release();
        m_countStmt.release();
        m_reverseStmt.release();
    }
    m_select = lines;
    m_paramsParsed = false;
    m_paramNames.clear();
    m_paramValues.clear();
}

void Dataset::addSelectLine(const QString& line)
{
    QStringList l = m_select;
    l.append(line);
    setSelectSQL(l);
}

QString Dataset::selectText() const
{
    QString t;
    for (const QString& l : m_select) t += l + QStringLiteral("\r\n");
    return t;
}

// ---- parameters

void Dataset::parseParams() const
{
    if (m_paramsParsed) return;
    const ParsedSql p = parseSql(selectText());
    m_paramNames = p.names;
    m_paramValues.assign(m_paramNames.size(), Value::null());
    m_paramsParsed = true;
}

int Dataset::paramCount() const
{
    parseParams();
    return int(m_paramNames.size());
}

QString Dataset::paramName(int i) const
{
    parseParams();
    return m_paramNames.at(size_t(i));
}

int Dataset::paramIndex(const QString& name) const
{
    parseParams();
    for (size_t i = 0; i < m_paramNames.size(); ++i)
        if (m_paramNames[i].compare(name, Qt::CaseInsensitive) == 0) return int(i);
    throw Error(QStringLiteral("%1: Parâmetro '%2' não encontrado").arg(m_name, name));
}

QString Dataset::paramText(int i) const
{
    parseParams();
    return m_paramValues.at(size_t(i)).asText();
}

void Dataset::setParamText(const QString& name, const QString& text) { setParamText(paramIndex(name), text); }

void Dataset::setParamText(int i, const QString& text)
{
    parseParams();
    if (i < 0 || size_t(i) >= m_paramValues.size())
        throw Error(QStringLiteral("%1: Parâmetro %2 não existe").arg(m_name).arg(i + 1));
    m_paramValues[size_t(i)] = text.isEmpty() ? Value::null() : Value::ofText(text);
}

void Dataset::setParamDate(const QString& name, const QDate& d)
{
    m_paramValues[size_t(paramIndex(name))] = Value::ofDate(d);
}

// ---- open and close

void Dataset::requireOpen() const
{
    if (m_state == State::Inactive) throw Error(QStringLiteral("%1: Operação não permitida com a tabela fechada").arg(m_name));
}

void Dataset::setState(State s)
{
    if (s == m_state) return;
    m_state = s;
    if (m_source) emit m_source->stateChanged(m_source);
}

void Dataset::ensurePrepared(Statement& st, const QStringList& text)
{
    if (!st.preparedOn(m_db)) st.prepare(m_tra, text.join(QStringLiteral("\r\n")));
}

void Dataset::readBuffered()
{
    if (isOpen()) throw Error(QStringLiteral("%1: a forma de leitura só muda com a tabela fechada").arg(m_name));
    m_onDemand = false;
    m_countState = Count::Exact;
    m_selectStmt.release();
}

void Dataset::readOnDemand(const Paging& paging)
{
    if (isOpen()) throw Error(QStringLiteral("%1: a forma de leitura só muda com a tabela fechada").arg(m_name));
    m_onDemand = true;
    m_paging = paging;
    m_paging.blockRows = std::max(1, m_paging.blockRows);
    m_paging.blocksKept = std::max(2, m_paging.blocksKept);
    m_selectStmt.release();
}

// The column of the select's result for each field; a field the select lacks is an error.
std::vector<int> Dataset::columnsOf(const Layout& out) const
{
    std::vector<int> columnOf;
    for (const auto& f : m_fields) {
        const int c = out.indexOf(f->fieldName());
        if (c < 0) throw Error(QStringLiteral("%1: Campo '%2' não encontrado").arg(m_name, f->fieldName()));
        columnOf.push_back(c);
    }
    return columnOf;
}

void Dataset::open() { openLooking(false); }

void Dataset::openAtEnd() { openLooking(true); }

void Dataset::openLooking(bool atEnd)
{
    if (isOpen()) return;
    if (!m_tra) throw Error(QStringLiteral("%1: sem transação").arg(m_name));
    if (!m_tra->active()) m_tra->start();
    parseParams();
    if (m_onDemand) {
        // The final rows alone need the size of the same selection and an order read as fast
        // backwards; without them, an ordinary opening (and last() from there).
        if (atEnd && m_estimateKey == countKey() && m_estimate >= m_paging.blockRows && !reversedText().isEmpty())
            openOnDemandAtEnd();
        else
            openOnDemand();
        return;
    }
    if (!m_selectStmt.preparedOn(m_db)) m_selectStmt.prepare(m_tra, selectText());

    const Layout& out = m_selectStmt.output();
    std::vector<int> columnOf = columnsOf(out);
    const std::vector<unsigned char> in = m_selectStmt.inputMessage([this](const QString& name) {
        return m_paramValues[size_t(paramIndex(name))];
    });
    m_cursor = m_selectStmt.openCursor(m_tra, in);
    m_layout = out;
    m_columnOf = std::move(columnOf);
    m_rows.reset(m_layout.length);
    m_order.clear();
    m_editBuf.assign(m_layout.length, 0);
    m_oldBuf.assign(m_layout.length, 0);
    m_rowsRead = 0;
    fetchOne();
    m_cur = m_order.empty() ? -1 : 0;
    setState(State::Browse);
    emit rowsReset();
    emit currentChanged(m_cur);
    emit afterOpen(this);
}

void Dataset::closeCursor()
{
    m_cursorNext = -1;
    try {
        m_cursor.close();
    } catch (const Error&) {
        // The transaction or the connection is gone already: nothing left to close.
    }
}

void Dataset::close()
{
    if (!isOpen()) return;
    // A count running is of this opening: it ends with it (its answer still serves as the next
    // opening's estimate), and one not started yet is not asked for.
    try {
        if (m_countRun == CountRun::Running) awaitCount();
    } catch (const Error&) {
        // Counting failed (the connection lost): nothing to keep.
    }
    dropCount();
    if (m_onDemand && m_countState == Count::Exact) {
        m_estimateKey = countKey();
        m_estimate = shownCount();
    }
    closeCursor();
    m_order.clear();
    m_order.shrink_to_fit();
    m_rows.reset(0);
    m_blocks.clear();
    m_tail.clear();
    m_end.clear();
    m_total = 0;
    m_cur = m_insertPos = -1;
    setState(State::Inactive);
    emit rowsReset();
    emit currentChanged(-1);
}

void Dataset::transactionEnded()
{
    m_cursor.abandon(); // ends with its transaction; the engine closes it there
    m_cursorNext = -1;
    close();
    // The prepared statements belong to the connection and outlive the transaction; with the
    // connection lost they are gone, and are let go here.
    if (m_db && m_db->lost())
        for (Statement* s : {&m_selectStmt, &m_countStmt, &m_reverseStmt, &m_insertStmt, &m_modifyStmt, &m_deleteStmt, &m_refreshStmt,
                             &m_genStmt, &m_lockStmt})
            s->release();
    m_paramsParsed = false;
    m_paramNames.clear();
    m_paramValues.clear();
}

void Dataset::transactionGone()
{
    closeCursor();
    m_tra = nullptr;
}

// ---- fetching

int Dataset::fetchRows(int max)
{
    if (!m_cursor.isOpen()) return 0;
    int n = 0;
    bool pending = false; // a slot taken for a row not read yet
    try {
        while (n < max) {
            const quint32 slot = m_rows.alloc();
            pending = true;
            if (!m_cursor.fetch(m_rows.at(slot))) {
                m_rows.unallocLast();
                pending = false;
                closeCursor();
                break;
            }
            m_order.push_back(slot);
            pending = false;
            ++n;
        }
    } catch (...) {
        if (pending) m_rows.unallocLast();
        throw;
    }
    return n;
}

bool Dataset::fetchOne()
{
    if (fetchRows(1) != 1) return false;
    ++m_rowsRead;
    return true;
}

int Dataset::readRows(int max)
{
    const int records = shownCount();
    const int rows = rowCount();
    // Tells what was read, also when the engine refused a row after some others.
    auto tell = [&] {
        const int n = shownCount() - records;
        m_rowsRead += n;
        if (n == 0) return;
        if (m_state == State::Insert && m_insertPos == records) {
            // The new row stays after the last one: what is read goes before it.
            m_insertPos = m_cur = shownCount();
            emit rowsFetched(records, shownCount());
            emit currentChanged(m_cur);
        } else {
            emit rowsFetched(rows, rowCount());
        }
    };
    try {
        fetchRows(max);
    } catch (...) {
        tell();
        throw;
    }
    tell();
    return shownCount() - records;
}

int Dataset::fetchMore(int rows)
{
    if (!m_onDemand) return readRows(rows);
    // Past what is known of the result, its size is what is missing: the count.
    const int before = shownCount();
    awaitCount();
    return std::max(0, shownCount() - before);
}

void Dataset::fetchAll()
{
    if (m_onDemand) awaitCount();
    else readRows(std::numeric_limits<int>::max());
}

int Dataset::recordCount() const
{
    const_cast<Dataset*>(this)->awaitCount();
    return shownCount();
}

void Dataset::forEachRow(const std::function<bool(int row)>& visit)
{
    requireOpen();
    awaitCount();
    for (int r = 0; r < shownCount() || (!m_onDemand && fetchMore(1) > 0); ++r) {
        if (m_onDemand && r < m_total) heldRow(r); // read in order, block after block, on one cursor
        if (!visit(r)) break;
    }
}

// ---- reading on demand

namespace {
const QString kFirstRow = QStringLiteral("QX_FIRST_ROW");
const QString kLastRow = QStringLiteral("QX_LAST_ROW");

// Where the ordering clause of a select begins, as the search and the title click write it.
qsizetype orderClauseAt(const QString& text)
{
    const qsizetype upper = text.indexOf(QStringLiteral("ORDER BY"));
    const qsizetype lower = text.indexOf(QStringLiteral("order by"));
    return upper < 0 ? lower : (lower < 0 ? upper : std::min(upper, lower));
}
} // namespace

QString Dataset::windowText() const
{
    // Firebird 3 has no scrollable cursor. Rows are reached by their position in the select's
    // own order: `ROWS m TO n` skips on the server, which costs nothing on the wire and needs
    // nothing of the order's columns, whereas keys of the order break on nulls, on a descending
    // text order and on any order the title click makes, and a reversed order reaches only the
    // end. The statement is the clerk's own, untouched, so that the engine keeps the plan it
    // has for it (an index gives the first rows at once; a key added to the order would make it
    // sort the whole register for every block), and ties come in the order that plan gives
    // them, the same from one request to the next over the same rows. Reading on from where the
    // cursor stands continues it, so that only a jump costs a skip.
    return selectText() + QStringLiteral("rows :%1 to :%2").arg(kFirstRow, kLastRow);
}

QString Dataset::genText() const
{
    return QStringLiteral("SELECT GEN_ID(") + sql::name(m_genName) + QStringLiteral(", 1) FROM RDB$DATABASE");
}

QString Dataset::countKey() const
{
    QString k = countText();
    for (const Value& v : m_paramValues) k += u'\n' + v.asText();
    return k;
}

QString Dataset::reversedText() const
{
    // Only "order by COLUMN [asc|desc]" on a column read as fast both ways is reversed: there
    // the engine walks the other index and gives the final rows at once. Nulls stay where they
    // were: the engine puts them first ascending and last descending, so each order's reverse
    // has them at the other end.
    const QString t = selectText();
    const qsizetype at = orderClauseAt(t);
    if (at < 0) return {};
    static const QRegularExpression clause(QStringLiteral(R"(^(?:ORDER BY|order by)\s+(\w+)(?:\s+(asc|desc))?\s*$)"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = clause.match(t.mid(at));
    if (!m.hasMatch() || !m_reversible.contains(m.captured(1), Qt::CaseInsensitive)) return {};
    const bool descending = m.captured(2).compare(QStringLiteral("desc"), Qt::CaseInsensitive) == 0;
    return t.left(at) + QStringLiteral("order by ") + m.captured(1) + (descending ? QStringLiteral(" asc") : QStringLiteral(" desc")) +
           QStringLiteral("\r\nrows :%1").arg(kLastRow);
}

QString Dataset::countText() const
{
    // The same selection, without its order, counted where the rows are.
    QString t = selectText();
    const qsizetype order = orderClauseAt(t);
    if (order >= 0) t.truncate(order);
    return QStringLiteral("select count(*) from (\r\n") + t + QStringLiteral("\r\n)");
}

// ---- the count of an opening

void Dataset::scheduleCount()
{
    // Started once the event that opened the dataset is done, so that what the action itself
    // still asks of the server (the next record, the last rows) does not queue behind it.
    m_countRun = CountRun::Scheduled;
    const quint64 ticket = ++m_countTicket;
    QMetaObject::invokeMethod(
        this,
        [this, ticket] {
            if (ticket == m_countTicket && m_countRun == CountRun::Scheduled) startCount();
        },
        Qt::QueuedConnection);
}

void Dataset::startCount()
{
    auto job = std::make_shared<CountJob>();
    m_countJob = job;
    m_countRun = CountRun::Running;
    const quint64 ticket = m_countTicket;
    // The statements a save or a deletion needs, not prepared on this connection yet, are
    // prepared first, while the clerk reads the screen: post() and deleteRow() wait for this
    // thread before they touch them.
    std::vector<std::pair<Statement*, QString>> ahead;
    auto early = [&](Statement& st, const QStringList& text) {
        if (!text.isEmpty() && !st.preparedOn(m_db)) ahead.emplace_back(&st, text.join(QStringLiteral("\r\n")));
    };
    if (!m_genName.isEmpty()) early(m_genStmt, {genText()});
    early(m_insertStmt, insertSQL);
    early(m_modifyStmt, modifySQL);
    early(m_deleteStmt, deleteSQL);
    if (checkBeforeModify && !refreshSQL.isEmpty()) early(m_lockStmt, refreshSQL + QStringList{QStringLiteral("with lock")});
    // What the thread reads is copied or left alone until it is joined: these statements and
    // the transaction (every end of them joins first).
    m_countThread = std::thread([this, job, ticket, ahead, text = countText(), names = m_paramNames, values = m_paramValues,
                                 st = &m_countStmt, tra = m_tra, database = m_db] {
        for (const auto& [statement, sqlText] : ahead) {
            try {
                statement->prepare(tra, sqlText);
            } catch (const Error&) {
                // Prepared again when needed, and its failure told then.
            }
        }
        try {
            if (!st->preparedOn(database)) st->prepare(tra, text);
            const auto in = st->inputMessage([&](const QString& name) {
                for (size_t i = 0; i < names.size(); ++i)
                    if (names[i].compare(name, Qt::CaseInsensitive) == 0) return values[i];
                return Value::null();
            });
            std::vector<unsigned char> buf(st->output().length, 0);
            st->run(tra, in, buf.data());
            job->value = decode(st->output().columns.at(0), buf.data()).asInteger();
        } catch (...) {
            job->error = std::current_exception();
        }
        {
            const std::lock_guard lock(job->mutex);
            job->done = true;
        }
        job->changed.notify_all();
        QMetaObject::invokeMethod(this, [this, ticket] { countArrived(ticket); }, Qt::QueuedConnection);
    });
}

void Dataset::countArrived(quint64 ticket)
{
    if (ticket != m_countTicket || m_countRun != CountRun::Running) return; // taken already
    try {
        awaitCount();
    } catch (const Error& e) {
        // The estimate stays, never shown as the count; the clerk is told, as of a row that
        // could not be read, and the next action brings the connection back and opens again.
        emit countFailed(e.text());
    }
}

void Dataset::awaitCount()
{
    if (m_countRun == CountRun::None) return;
    if (m_countRun == CountRun::Scheduled) startCount();
    joinCount();
    m_countRun = CountRun::None;
    const std::shared_ptr<CountJob> job = std::move(m_countJob);
    if (job->error) std::rethrow_exception(job->error);
    applyCount(job->value);
}

void Dataset::joinCount()
{
    // The window's thread waits for a count that a server holds (it stopped answering) as for a
    // call of its own: in the notice after a few seconds, where Parar de esperar cancels it.
    const std::shared_ptr<CountJob> job = m_countJob;
    calls::Slot* slot = m_db ? m_db->serverCalls() : nullptr;
    calls::WaitNotice* notice = m_db ? m_db->noticeHere() : nullptr;
    if (job && slot && notice) {
        std::unique_lock lock(job->mutex);
        calls::waitNoticing(lock, job->changed, [&job] { return job->done; }, notice, m_db->serverName(),
                            [slot] { slot->cancelNow(); });
    }
    m_countThread.join();
}

void Dataset::settleCount()
{
    try {
        awaitCount();
    } catch (const Error&) {
        // A count that failed stays an estimate; the write says for itself whether the
        // connection is gone.
    }
}

void Dataset::dropCount()
{
    ++m_countTicket;
    if (m_countThread.joinable()) m_countThread.join();
    m_countRun = CountRun::None;
    m_countJob.reset();
}

void Dataset::applyCount(qint64 value)
{
    const int exact = int(std::clamp<qint64>(value, 0, std::numeric_limits<int>::max() - 1000000));
    const int before = rowCount();
    const int shift = exact - m_total;
    if (shift != 0) {
        // The final rows, the rows posted since the opening and the one being added hang from the
        // end of the result: they move with it. The rows read from the start stay where they are.
        const int end = endStart();
        if (m_cur >= end) m_cur += shift;
        if (m_insertPos >= end) m_insertPos += shift;
        m_total = exact;
        if (int(m_end.size()) > m_total) m_end.erase(m_end.begin(), m_end.begin() + (int(m_end.size()) - m_total));
        const int last = rowCount() - 1;
        if (m_state != State::Insert) m_cur = last < 0 ? -1 : std::clamp(m_cur, 0, last);
    }
    m_countState = Count::Exact;
    emit counted(this, before);
}

std::vector<unsigned char> Dataset::selectInput(int firstRow) const
{
    return m_selectStmt.inputMessage([this, firstRow](const QString& name) {
        if (name == kFirstRow) return Value::ofInt(qint64(firstRow) + 1);
        if (name == kLastRow) return Value::ofInt(std::numeric_limits<int>::max());
        return m_paramValues[size_t(paramIndex(name))];
    });
}

void Dataset::openOnDemandAtEnd()
{
    startOnDemand();
    try {
        m_total = m_estimate;
        readEnd();
        if (int(m_end.size()) < m_paging.blockRows) {
            m_total = int(m_end.size()); // shrunk below a block meanwhile: this is all of it
            m_countState = Count::Exact;
        } else {
            m_countState = Count::Estimated;
            scheduleCount();
        }
    } catch (...) {
        m_end.clear();
        m_total = 0;
        throw;
    }
    opened(m_total - 1);
}

void Dataset::opened(int current)
{
    m_cur = current < 0 ? -1 : current;
    setState(State::Browse);
    emit rowsReset();
    emit currentChanged(m_cur);
    emit afterOpen(this);
}

void Dataset::startOnDemand()
{
    if (!m_selectStmt.preparedOn(m_db)) m_selectStmt.prepare(m_tra, windowText());
    const Layout& out = m_selectStmt.output();
    std::vector<int> columnOf = columnsOf(out);
    closeCursor();
    m_layout = out;
    m_columnOf = std::move(columnOf);
    m_blocks.clear();
    m_tail.clear();
    m_end.clear();
    m_total = 0;
    m_rowsRead = 0;
    m_editBuf.assign(m_layout.length, 0);
    m_oldBuf.assign(m_layout.length, 0);
    dropCount();
}

void Dataset::openOnDemand()
{
    startOnDemand();
    try {
        const int first = readBlock(0);
        // A result shorter than a block is counted already. A longer one is counted on the
        // server after the window has answered; meanwhile the last count of the same selection,
        // moved by this dataset's own changes, is the best guess there is.
        if (first < m_paging.blockRows) {
            m_total = first;
            m_countState = Count::Exact;
        } else {
            const bool same = m_estimateKey == countKey() && m_estimate >= first;
            m_total = same ? m_estimate : first;
            m_countState = same ? Count::Estimated : Count::Counting;
            scheduleCount();
        }
    } catch (...) {
        closeCursor();
        m_blocks.clear();
        throw;
    }
    opened(m_total > 0 ? 0 : -1);
}

int Dataset::readBlock(int block)
{
    const int firstRow = block * m_paging.blockRows;
    // Reading on where the cursor stands costs no skip; anywhere else the cursor starts anew there.
    if (!m_cursor.isOpen() || m_cursorNext != firstRow) {
        closeCursor();
        m_cursor = m_selectStmt.openCursor(m_tra, selectInput(firstRow));
        m_cursorNext = firstRow;
    }
    Block b;
    b.bytes.resize(size_t(m_paging.blockRows) * m_layout.length);
    try {
        while (b.rows < m_paging.blockRows) {
            if (!m_cursor.fetch(b.bytes.data() + size_t(b.rows) * m_layout.length)) {
                closeCursor();
                break;
            }
            ++b.rows;
            ++m_cursorNext;
        }
    } catch (...) {
        m_cursor.abandon();
        m_cursorNext = -1;
        throw;
    }
    m_rowsRead += b.rows;
    b.bytes.resize(size_t(b.rows) * m_layout.length);
    b.used = ++m_useClock;
    const int rows = b.rows;
    m_blocks[block] = std::move(b);
    keepBlocksBounded(block);
    return rows;
}

void Dataset::keepBlocksBounded(int keep)
{
    const int current = m_cur >= 0 && m_cur < m_total ? m_cur / m_paging.blockRows : -1;
    // The final rows read backwards count as one block.
    while (int(m_blocks.size()) + (m_end.empty() ? 0 : 1) > m_paging.blocksKept) {
        auto oldest = m_blocks.end();
        for (auto it = m_blocks.begin(); it != m_blocks.end(); ++it)
            if (it->first != keep && it->first != current && (oldest == m_blocks.end() || it->second.used < oldest->second.used))
                oldest = it;
        if (oldest == m_blocks.end()) break;
        m_blocks.erase(oldest);
    }
}

void Dataset::dropBlocksFrom(int block)
{
    std::erase_if(m_blocks, [block](const auto& b) { return b.first >= block; });
    closeCursor(); // its positions are behind the server's now
}

const unsigned char* Dataset::storedRow(int row) const
{
    if (row < 0) return nullptr;
    if (!m_onDemand) return row < int(m_order.size()) ? m_rows.at(m_order[size_t(row)]) : nullptr;
    if (row >= m_total) return size_t(row - m_total) < m_tail.size() ? m_tail[size_t(row - m_total)].data() : nullptr;
    if (row >= endStart()) return m_end[size_t(row - endStart())].data();
    const auto it = m_blocks.find(row / m_paging.blockRows);
    if (it == m_blocks.end()) return nullptr;
    const int in = row % m_paging.blockRows;
    if (in >= it->second.rows) return nullptr; // fewer rows than counted: gone meanwhile
    it->second.used = ++m_useClock;
    return it->second.bytes.data() + size_t(in) * m_layout.length;
}

unsigned char* Dataset::heldRow(int row)
{
    if (m_onDemand && row >= 0 && row < endStart() && !m_blocks.count(row / m_paging.blockRows)) {
        // The final rows (Ctrl+End, the last row, a new row shown last) come through the reversed
        // order where the engine reads it as fast: `ROWS m TO n` from the start would have it
        // walk the whole result first.
        if (row >= m_total - m_paging.blockRows && m_end.empty() && !reversedText().isEmpty()) readEnd();
        else readBlock(row / m_paging.blockRows);
    }
    return const_cast<unsigned char*>(storedRow(row));
}

void Dataset::readEnd()
{
    if (!m_reverseStmt.preparedOn(m_db)) m_reverseStmt.prepare(m_tra, reversedText());
    const int want = std::min(m_total, m_paging.blockRows);
    const auto in = m_reverseStmt.inputMessage([this, want](const QString& name) {
        if (name == kLastRow) return Value::ofInt(want);
        return m_paramValues[size_t(paramIndex(name))];
    });
    std::vector<std::vector<unsigned char>> rows;
    Cursor rs = m_reverseStmt.openCursor(m_tra, in);
    try {
        std::vector<unsigned char> buf(m_layout.length, 0);
        while (int(rows.size()) < want && rs.fetch(buf.data())) rows.push_back(buf);
        rs.close();
    } catch (...) {
        rs.abandon();
        throw;
    }
    m_rowsRead += int(rows.size());
    std::reverse(rows.begin(), rows.end());
    m_end = std::move(rows);
    keepBlocksBounded(-1);
}

int Dataset::rowsHeld() const
{
    if (!m_onDemand) return int(m_order.size());
    int n = int(m_tail.size() + m_end.size());
    for (const auto& b : m_blocks) n += b.second.rows;
    return n;
}

// ---- rows

const unsigned char* Dataset::rowPtr(int row) const
{
    if (row < 0 || row >= rowCount()) return nullptr;
    if (m_state == State::Insert) {
        if (row == m_insertPos) return m_editBuf.data();
        if (row > m_insertPos) --row;
    } else if (m_state == State::Edit && row == m_cur) {
        return m_editBuf.data();
    }
    return m_onDemand ? const_cast<Dataset*>(this)->heldRow(row) : storedRow(row);
}

const unsigned char* Dataset::currentPtr() const { return isOpen() ? rowPtr(m_cur) : nullptr; }

Value Dataset::readValue(int fieldIndex) const
{
    if (m_state == State::Insert || m_cur < 0 || m_cur >= shownCount()) return Value::null();
    const unsigned char* p = m_onDemand ? const_cast<Dataset*>(this)->heldRow(m_cur) : storedRow(m_cur);
    if (!p) return Value::null();
    return decode(m_layout.columns[size_t(m_columnOf[size_t(fieldIndex)])], p);
}

Value Dataset::valueAt(int row, int fieldIndex) const
{
    const unsigned char* p = isOpen() ? rowPtr(row) : nullptr;
    if (!p) return Value::null();
    return decode(m_layout.columns[size_t(m_columnOf[size_t(fieldIndex)])], p);
}

bool Dataset::tryValueAt(int row, int fieldIndex, Value& v, QString* failure) const
{
    try {
        v = valueAt(row, fieldIndex);
        return true;
    } catch (const Error& e) {
        if (failure) *failure = e.text();
        v = Value::null();
        return false;
    }
}

void Dataset::setCurrentRow(int row)
{
    requireOpen();
    if (editing()) throw Error(QStringLiteral("%1: registro em edição").arg(m_name));
    if (row >= shownCount()) fetchMore(row - shownCount() + 1);
    if (shownCount() == 0) return;
    row = std::clamp(row, 0, shownCount() - 1);
    if (row == m_cur) return;
    heldRow(row); // read before it becomes current: a row that cannot be read is not moved to
    m_cur = row;
    emit currentChanged(m_cur);
}

void Dataset::last()
{
    requireOpen();
    // On demand the last row of an estimated size is the last row all the same where the final
    // rows are read backwards: they hang from the end of the result and keep their place when
    // the count comes. Read by its position, the row at an estimated end may be any row of the
    // middle (another workstation added rows meanwhile): there the count is waited for.
    const bool hangsFromTheEnd = m_onDemand && m_countState == Count::Estimated && !reversedText().isEmpty();
    if (!hangsFromTheEnd) fetchAll();
    setCurrentRow(shownCount() - 1);
}

Dataset::Bookmark Dataset::bookmark() const
{
    if (!isOpen() || m_cur < 0 || m_state == State::Insert || m_cur >= shownCount()) return -1;
    return m_onDemand ? m_cur : m_order[size_t(m_cur)];
}

void Dataset::gotoBookmark(Bookmark b)
{
    requireOpen();
    if (m_onDemand) {
        if (b < 0 || b >= shownCount()) throw Error(QStringLiteral("%1: registro não encontrado").arg(m_name));
        setCurrentRow(int(b));
        return;
    }
    const auto it = std::find(m_order.begin(), m_order.end(), quint32(b));
    if (b < 0 || it == m_order.end()) throw Error(QStringLiteral("%1: registro não encontrado").arg(m_name));
    setCurrentRow(int(it - m_order.begin()));
}

// ---- editing

void Dataset::setFieldValue(int index, const Value& v)
{
    if (!editing()) throw Error(QStringLiteral("%1: a tabela não está em modo de edição ou inclusão").arg(m_name));
    Column c = m_layout.columns[size_t(m_columnOf[size_t(index)])];
    c.name = m_fields[size_t(index)]->fieldName();
    encode(c, m_editBuf.data(), v);
    emit fieldChanged(index);
    emit rowChanged(m_cur);
}

void Dataset::startInsert(int pos)
{
    std::fill(m_editBuf.begin(), m_editBuf.end(), 0);
    for (const Column& c : m_layout.columns) setNull(c, m_editBuf.data());
    m_insertPos = pos;
    m_cur = m_insertPos;
    setState(State::Insert);
    emit rowInserted(m_insertPos);
    emit currentChanged(m_cur);
}

void Dataset::append()
{
    requireOpen();
    if (editing()) throw Error(QStringLiteral("%1: registro em edição").arg(m_name));
    if (!m_onDemand) fetchAll(); // buffered: the new row goes after the last row of the result
    startInsert(shownCount());
}

void Dataset::insert()
{
    requireOpen();
    if (editing()) throw Error(QStringLiteral("%1: registro em edição").arg(m_name));
    // Read on demand, a posted row is held after the rows of the server: it is added there.
    if (m_onDemand) startInsert(shownCount());
    else startInsert(std::max(0, std::min(m_cur, shownCount())));
}

void Dataset::edit()
{
    requireOpen();
    if (editing()) return;
    if (shownCount() == 0) {
        append();
        return;
    }
    const unsigned char* p = heldRow(m_cur);
    if (!p) throw Error(QStringLiteral("%1: o registro não está mais no resultado").arg(m_name));
    std::memcpy(m_editBuf.data(), p, m_layout.length);
    std::memcpy(m_oldBuf.data(), p, m_layout.length);
    setState(State::Edit);
}

Value Dataset::bufferValue(const unsigned char* buf, const QString& fieldName) const
{
    const Field* f = fieldByName(fieldName);
    return decode(m_layout.columns[size_t(m_columnOf[size_t(f->index())])], buf);
}

Value Dataset::statementValue(const QString& name, const unsigned char* current, const unsigned char* old) const
{
    if (name.startsWith(QStringLiteral("OLD_")) && !findField(name)) return bufferValue(old, name.mid(4));
    return bufferValue(current, name);
}

void Dataset::post()
{
    requireOpen();
    if (!editing()) throw Error(QStringLiteral("%1: a tabela não está em modo de edição ou inclusão").arg(m_name));
    if (m_source) m_source->updateRecord();
    // The count of the opening is of the rows before this write: it comes first, and the write
    // then moves it like any other.
    settleCount();
    if (m_state == State::Insert) {
        Field* key = m_genName.isEmpty() ? nullptr : findField(m_genField);
        // The key is drawn apart from the insert (not INSERT ... RETURNING): a save that fails
        // after the draw keeps its key in the form, and the next try writes the same record.
        if (key && key->isNull()) {
            ensurePrepared(m_genStmt, {genText()});
            std::vector<unsigned char> out(m_genStmt.output().length, 0);
            m_genStmt.run(m_tra, {}, out.data());
            setFieldValue(key->index(), decode(m_genStmt.output().columns.at(0), out.data()));
        }
        ensurePrepared(m_insertStmt, insertSQL);
        const auto in = m_insertStmt.inputMessage(
            [this](const QString& n) { return statementValue(n, m_editBuf.data(), m_editBuf.data()); });
        m_insertStmt.run(m_tra, in); // how many rows it wrote is no question: one, or it throws
        if (m_onDemand) {
            m_tail.push_back(m_editBuf); // last until the next opening, whatever the order
            m_insertPos = shownCount() - 1;
        } else {
            const quint32 slot = m_rows.alloc();
            std::memcpy(m_rows.at(slot), m_editBuf.data(), m_layout.length);
            m_order.insert(m_order.begin() + m_insertPos, slot);
        }
        m_cur = m_insertPos;
        m_insertPos = -1;
    } else {
        const unsigned char* old = m_oldBuf.data();
        if (checkBeforeModify) requireUnchanged(old);
        ensurePrepared(m_modifyStmt, modifySQL);
        const auto in = m_modifyStmt.inputMessage(
            [this, old](const QString& n) { return statementValue(n, m_editBuf.data(), old); });
        // A write that finds no row lost its row to another workstation: saying so keeps
        // a stale counter or record from passing as saved.
        if (m_modifyStmt.execute(m_tra, in) == 0)
            throw Error(QStringLiteral("%1: o registro foi alterado ou excluído por outra estação; nada foi gravado").arg(m_name),
                        Error::Kind::Conflict);
        // Held still (a row read on demand may have been let go meanwhile): it shows what was written.
        if (unsigned char* held = const_cast<unsigned char*>(storedRow(m_cur))) std::memcpy(held, m_editBuf.data(), m_layout.length);
    }
    setState(State::Browse);
    emit rowChanged(m_cur);
}

namespace {
bool sameValue(const Value& a, const Value& b)
{
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
    return a.asText() == b.asText();
}
} // namespace

void Dataset::requireUnchanged(const unsigned char* old)
{
    // The lock holds until the transaction's next commit, which follows the write at once:
    // no other workstation can change the row between this reading and the write.
    ensurePrepared(m_lockStmt, refreshSQL + QStringList{QStringLiteral("with lock")});
    const auto in = m_lockStmt.inputMessage([this, old](const QString& n) { return statementValue(n, old, old); });
    const Layout& out = m_lockStmt.output();
    std::vector<unsigned char> buf(out.length, 0);
    Cursor rs = m_lockStmt.openCursor(m_tra, in);
    bool same = rs.fetch(buf.data());
    rs.close();
    for (size_t i = 0; same && i < m_fields.size(); ++i) {
        const int c = out.indexOf(m_fields[i]->fieldName());
        if (c < 0) continue;
        same = sameValue(decode(out.columns[size_t(c)], buf.data()), decode(m_layout.columns[size_t(m_columnOf[i])], old));
    }
    if (!same)
        throw Error(QStringLiteral("%1: o registro foi alterado ou excluído por outra estação depois de lido; nada foi gravado")
                        .arg(m_name),
                    Error::Kind::Conflict);
}

void Dataset::cancel()
{
    if (!editing()) return;
    const bool inserting = m_state == State::Insert;
    const int pos = m_insertPos;
    m_insertPos = -1;
    if (inserting) m_cur = std::min(m_cur, shownCount() - 1);
    setState(State::Browse);
    if (inserting) emit rowRemoved(pos);
    else emit rowChanged(m_cur);
    emit currentChanged(m_cur);
}

void Dataset::deleteRow()
{
    requireOpen();
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    settleCount(); // the count is of the rows before this deletion
    if (shownCount() == 0)
        throw Error(m_name + QStringLiteral(": Não é possível realizar esta operação em um arquivo vazio"));
    if (m_state == State::Edit) cancel();
    const unsigned char* held = heldRow(m_cur);
    if (!held) throw Error(QStringLiteral("%1: o registro não está mais no resultado").arg(m_name));
    const std::vector<unsigned char> row(held, held + m_layout.length);
    ensurePrepared(m_deleteStmt, deleteSQL);
    const auto in = m_deleteStmt.inputMessage([this, &row](const QString& n) { return statementValue(n, row.data(), row.data()); });
    if (m_deleteStmt.execute(m_tra, in) == 0)
        throw Error(QStringLiteral("%1: o registro já havia sido alterado ou excluído por outra estação").arg(m_name),
                    Error::Kind::Conflict);
    const int removed = m_cur;
    if (!m_onDemand) {
        m_order.erase(m_order.begin() + removed);
    } else if (removed >= m_total) {
        m_tail.erase(m_tail.begin() + (removed - m_total));
    } else {
        // The server, which sees this transaction's deletion, has the rows after it one place
        // earlier now: their blocks are read again when looked at. The final rows hang from the
        // end and keep their places there.
        if (removed >= endStart()) m_end.erase(m_end.begin() + (removed - endStart()));
        --m_total;
        dropBlocksFrom(removed / m_paging.blockRows);
    }
    emit rowRemoved(removed);
    if (m_cur >= shownCount()) fetchMore(1); // the next record, when the cursor has one, becomes current
    m_cur = std::min(m_cur, shownCount() - 1);
    emit currentChanged(m_cur);
}

void Dataset::refresh()
{
    requireOpen();
    if (editing() || m_cur < 0 || m_cur >= shownCount()) return;
    unsigned char* row = heldRow(m_cur);
    if (!row) return;
    ensurePrepared(m_refreshStmt, refreshSQL);
    const auto in = m_refreshStmt.inputMessage([this, row](const QString& n) { return statementValue(n, row, row); });
    const Layout& out = m_refreshStmt.output();
    std::vector<unsigned char> buf(out.length, 0);
    Cursor rs = m_refreshStmt.openCursor(m_tra, in);
    const bool found = rs.fetch(buf.data());
    rs.close();
    if (!found) return; // gone meanwhile: the buffered row stays as read
    for (const auto& f : m_fields) {
        const int c = out.indexOf(f->fieldName());
        if (c < 0) continue;
        encode(m_layout.columns[size_t(m_columnOf[size_t(f->index())])], row, decode(out.columns[size_t(c)], buf.data()));
    }
    emit rowChanged(m_cur);
}

} // namespace db
