#include "toolkit/DBControls.h"
#include "toolkit/MaskEdit.h"
#include "toolkit/Prompter.h"
#include "toolkit/TextEntry.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

namespace ui {

namespace {
void connectDataset(db::Dataset* ds, QObject* ctx, const std::function<void()>& show)
{
    QObject::connect(ds, &db::Dataset::rowsReset, ctx, show);
    QObject::connect(ds, &db::Dataset::currentChanged, ctx, show);
    QObject::connect(ds, &db::Dataset::rowChanged, ctx, show);
    QObject::connect(ds, &db::Dataset::rowRemoved, ctx, show);
    QObject::connect(ds, &db::Dataset::rowInserted, ctx, show);
    QObject::connect(ds->dataSource(), &db::DataSource::stateChanged, ctx, show);
}

// What a column of the connection's character set (ISO8859_1) holds as itself.
bool heldByColumn(QChar c) { return c.unicode() <= 0xFF; }
} // namespace

bool storable(const QString& text)
{
    for (QChar c : text)
        if (!heldByColumn(c)) return false;
    return true;
}

bool runRecovery(QWidget* parent, const RecoverConnection& recover)
{
    if (!recover) return true;
    try {
        recover();
    } catch (const std::exception& e) {
        error(parent, QString::fromStdString(e.what()));
        return false;
    }
    return true;
}

// ---- FieldLink

FieldLink::FieldLink(QObject* owner, std::function<void()> show) : QObject(owner), m_show(std::move(show)) {}

void FieldLink::bind(db::DataSource* src, const QString& field, RecoverConnection recover)
{
    m_src = src;
    m_field = field;
    m_recover = std::move(recover);
    connectDataset(src->dataSet(), this, m_show);
    m_show();
}

db::Field* FieldLink::field() const { return dataset() ? dataset()->fieldByName(m_field) : nullptr; }

// ---- DBEdit

DBEdit::DBEdit(const QString& name, QWidget* parent) : QLineEdit(parent), m_link(this, [this] { showValue(); })
{
    setObjectName(name);
    connect(this, &QLineEdit::textEdited, this, &DBEdit::typed);
}

void DBEdit::bind(db::DataSource* src, const QString& field, RecoverConnection recover)
{
    m_link.bind(src, field, std::move(recover));
    db::Field* f = m_link.field();
    if (f->type() == db::FieldType::Text && f->size() > 0) setMaxLength(f->size());
    // Typed, pasted or dropped, a text passes the same rules, so that what the edit shows is what
    // the database will hold. Dates have their mask instead.
    if (f->type() != db::FieldType::Date && !m_entry) {
        m_entry = new EntryValidator(this, {heldByColumn, [this] { return m_upper; }});
        setValidator(m_entry);
    }
    src->addUpdater(this, [this] { writePending(); });
}

void DBEdit::setDateMask()
{
    setInputMask(dateMask());
}

void DBEdit::showValue()
{
    if (m_pending && m_link.dataset() && m_link.dataset()->editing()) return; // keep what is being typed
    m_pending = false;
    m_showing = true;
    if (m_entry) m_entry->setPassing(true); // the stored value as it is
    db::Dataset* ds = m_link.dataset();
    setText(ds && ds->isOpen() ? m_link.field()->asString() : QString());
    if (m_entry) m_entry->setPassing(false);
    m_showing = false;
}

void DBEdit::typed(const QString& text)
{
    if (m_showing) return;
    db::DataSource* src = m_link.source();
    if (!src) return;
    // The first keystroke may start an edit: on a connection that is there.
    bool editing = false;
    if (m_link.recoverConnection(this)) guard(this, [&] { editing = src->startEdit(); });
    if (!editing) {
        m_pending = false;
        showValue(); // a closed dataset takes nothing
        return;
    }
    // Texts go to the field at once; numbers and dates when complete, on leaving or posting.
    if (m_link.field()->type() == db::FieldType::Text && inputMask().isEmpty()) {
        m_pending = false;
        guard(this, [&] { m_link.field()->setAsString(text); });
    } else {
        m_pending = true;
    }
}

void DBEdit::writePending()
{
    if (!m_pending) return;
    db::Field* f = m_link.field();
    if (!f || !f->dataset()->editing()) {
        m_pending = false;
        return;
    }
    if (f->type() == db::FieldType::Date && !inputMask().isEmpty()) {
        // The mask's free places read as blanks; the refusal names the text as the edit shows it,
        // not the bare digits the edit's text keeps ("12/__/____", not "12//").
        try {
            f->setAsString(displayText().replace(u'_', u' '));
        } catch (const db::Error&) {
            throw db::Error(QStringLiteral("'%1' não é uma data válida").arg(displayText()));
        }
    } else {
        f->setAsString(text()); // throws when the field refuses it; the text stays for correcting
    }
    m_pending = false;
}

void DBEdit::keyPressEvent(QKeyEvent* e)
{
    if (m_upper) {
        // A capital the column cannot store ('ÿ' gives 'Ÿ', 'µ' a Greek letter) keeps the small letter.
        const QString up = upperWhereHeld(e->text(), heldByColumn);
        if (!e->text().isEmpty() && up != e->text()) {
            QKeyEvent upper(QEvent::KeyPress, e->key(), e->modifiers(), up, e->isAutoRepeat(), ushort(e->count()));
            QLineEdit::keyPressEvent(&upper);
            return;
        }
    }
    QLineEdit::keyPressEvent(e);
}

void DBEdit::focusInEvent(QFocusEvent* e)
{
    QLineEdit::focusInEvent(e);
    // Arriving by keyboard or by a handler, the whole text is selected, so typing starts
    // from the first place (a date mask would otherwise take nothing after its last one).
    if (e->reason() != Qt::MouseFocusReason) selectAll();
}

void DBEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    if (!m_pending) return;
    // A box or a menu over the window takes the focus for a moment: the edit is not left.
    if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) return;
    // Checked once the focus has settled where it went: a box shown in the middle of the change,
    // and the focus put back here, would be undone by the change still under way, and the clerk
    // would leave a refused value behind on the next click.
    QTimer::singleShot(0, this, &DBEdit::checkLeft);
}

void DBEdit::checkLeft()
{
    if (!m_pending || hasFocus()) return;
    bool refused = false;
    guard(this, [&] {
        try {
            writePending();
        } catch (...) {
            refused = true;
            throw;
        }
    });
    leftChecked(refused);
}

void DBEdit::leftChecked(bool refused)
{
    if (!refused || !isVisible() || !isEnabled()) return;
    window()->activateWindow();
    setFocus(Qt::OtherFocusReason); // the field refused the value: correct it here
}

// ---- DBText

DBText::DBText(const QString& name, QWidget* parent)
    : QLabel(parent), m_link(this, [this] {
          db::Dataset* ds = m_link.dataset();
          setText(ds && ds->isOpen() ? m_link.field()->asString() : QString());
      })
{
    setObjectName(name);
}

void DBText::bind(db::DataSource* src, const QString& field) { m_link.bind(src, field); }

// ---- DBLookupComboBox

DBLookupComboBox::DBLookupComboBox(const QString& name, QWidget* parent)
    : QComboBox(parent), m_link(this, [this] { showValue(); })
{
    setObjectName(name);
    setEditable(false);
    auto* view = new QTreeView(this);
    view->setRootIsDecorated(false);
    view->setHeaderHidden(true);
    view->setItemsExpandable(false);
    view->setAllColumnsShowFocus(true);
    setModel(new QStandardItemModel(this));
    setView(view);
    connect(this, &QComboBox::activated, this, &DBLookupComboBox::chosen);
}

void DBLookupComboBox::bind(db::DataSource* src, const QString& field, RecoverConnection recover)
{
    m_link.bind(src, field, std::move(recover));
}

void DBLookupComboBox::setList(db::DataSource* list, const QString& keyField, const QStringList& listFields)
{
    m_list = list;
    m_key = keyField;
    m_listFields = listFields;
    db::Dataset* ds = list->dataSet();
    connect(ds, &db::Dataset::rowsReset, this, &DBLookupComboBox::rebuild);
    connect(ds, &db::Dataset::rowsFetched, this, &DBLookupComboBox::rebuild);
    connect(ds, &db::Dataset::rowInserted, this, &DBLookupComboBox::rebuild);
    connect(ds, &db::Dataset::rowRemoved, this, &DBLookupComboBox::rebuild);
    connect(ds, &db::Dataset::rowChanged, this, &DBLookupComboBox::rebuild);
    rebuild();
}

void DBLookupComboBox::rebuild()
{
    if (m_rebuilding) return; // reading the rest of the list reports its rows: already being listed
    m_rebuilding = true;
    auto* m = static_cast<QStandardItemModel*>(model());
    m_showing = true;
    db::Dataset* ds = m_list ? m_list->dataSet() : nullptr;
    if (ds && ds->isOpen()) ds->fetchAll(); // a short list: all of it is offered
    m->clear();
    if (ds && ds->isOpen()) {
        QList<int> cols;
        for (const QString& f : m_listFields) cols << ds->fieldByName(f)->index();
        m->setColumnCount(int(cols.size()));
        for (int r = 0; r < ds->recordCount() + (ds->state() == db::State::Insert ? 1 : 0); ++r) {
            QList<QStandardItem*> row;
            for (int c : cols) row << new QStandardItem(ds->valueAt(r, c).asText());
            row.first()->setData(ds->valueAt(r, ds->fieldByName(m_key)->index()).asText(), Qt::UserRole);
            m->appendRow(row);
        }
        setModelColumn(int(std::max<qsizetype>(0, m_listFields.indexOf(m_key))));
        auto* tv = static_cast<QTreeView*>(view());
        for (int c = 0; c < cols.size(); ++c) tv->resizeColumnToContents(c);
    }
    m_showing = false;
    m_rebuilding = false;
    showValue();
}

void DBLookupComboBox::showValue()
{
    m_showing = true;
    db::Dataset* ds = m_link.dataset();
    const QString key = ds && ds->isOpen() ? m_link.field()->asString() : QString();
    int found = -1;
    if (!key.isEmpty())
        for (int i = 0; i < count(); ++i)
            if (itemData(i, Qt::UserRole).toString() == key) {
                found = i;
                break;
            }
    setCurrentIndex(found);
    m_showing = false;
}

QString DBLookupComboBox::shownText() const { return currentIndex() < 0 ? QString() : currentText(); }

void DBLookupComboBox::chosen(int index)
{
    if (m_showing || index < 0) return;
    const QString key = itemData(index, Qt::UserRole).toString();
    db::DataSource* src = m_link.source();
    // The choice starts an edit: on a connection that is there.
    bool editing = false;
    if (m_link.recoverConnection(this)) guard(this, [&] { editing = src && src->startEdit(); });
    if (editing) guard(this, [&] { m_link.field()->setAsString(key); });
    showValue();
}

} // namespace ui
