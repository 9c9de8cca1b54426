#pragma once
// Controls bound to a field of a data source: they show the current row's value,
// start an edit when typed into (automatic edit), and write what is typed into the field.
#include "data/Dataset.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <functional>

namespace ui {

class EntryValidator;

// Whether every character of the text can be stored in a column of the database's
// character set (ISO8859_1): nothing beyond U+00FF.
bool storable(const QString& text);

// What a bound control runs before a keystroke or a row change of the clerk's starts work on the
// database: the program brings a lost connection back there (given at binding; empty: nothing
// runs). Its failure is not the keystroke's: the control goes on and meets the problem its own way,
// unless the clerk stopped waiting for the server there (or the limit did): that is told in the
// error box and runRecovery is false, and the control's work goes no further.
using RecoverConnection = std::function<void()>;
bool runRecovery(QWidget* parent, const RecoverConnection& recover);

// Shared wiring of a control to one field of a data source.
class FieldLink : public QObject {
    Q_OBJECT
public:
    FieldLink(QObject* owner, std::function<void()> show);
    void bind(db::DataSource* src, const QString& field, RecoverConnection recover = {});
    bool recoverConnection(QWidget* parent) const { return runRecovery(parent, m_recover); }
    db::DataSource* source() const { return m_src; }
    db::Dataset* dataset() const { return m_src ? m_src->dataSet() : nullptr; }
    db::Field* field() const;
    const QString& fieldName() const { return m_field; }

private:
    QPointer<db::DataSource> m_src;
    QString m_field;
    std::function<void()> m_show;
    RecoverConnection m_recover;
};

class DBEdit : public QLineEdit {
    Q_OBJECT
public:
    DBEdit(const QString& name, QWidget* parent);
    void bind(db::DataSource* src, const QString& field, RecoverConnection recover = {});
    // Letters become capitals as they are typed, pasted or dropped.
    void setUpperCase(bool on) { m_upper = on; }
    // The date edit mask: dd/mm/yyyy with the day and the month optional digits.
    void setDateMask();
    db::Field* field() const { return m_link.field(); }
    // Writes a typed value that is still pending into the field; throws what the field refuses.
    void writePending();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    // A typed value not yet in its field.
    bool pending() const { return m_pending; }
    // After the value typed was checked on leaving: a refused one takes the focus back.
    virtual void leftChecked(bool refused);

private:
    void showValue();
    void typed(const QString& text);
    void checkLeft(); // the value typed, once the focus has left the edit
    FieldLink m_link;
    EntryValidator* m_entry = nullptr;
    bool m_upper = false;
    bool m_pending = false;
    bool m_showing = false;
};

class DBText : public QLabel {
    Q_OBJECT
public:
    DBText(const QString& name, QWidget* parent);
    void bind(db::DataSource* src, const QString& field);

private:
    FieldLink m_link;
};

// A fixed drop-down list bound to a field, whose entries come from another data source.
// The closed box shows the key; an open list shows the list fields as columns.
class DBLookupComboBox : public QComboBox {
    Q_OBJECT
public:
    DBLookupComboBox(const QString& name, QWidget* parent);
    void bind(db::DataSource* src, const QString& field, RecoverConnection recover = {});
    void setList(db::DataSource* list, const QString& keyField, const QStringList& listFields);
    // What the closed box shows for the current record; empty when it shows nothing.
    QString shownText() const;

private:
    void rebuild();
    void showValue();
    void chosen(int index);
    FieldLink m_link;
    QPointer<db::DataSource> m_list;
    QString m_key;
    QStringList m_listFields;
    bool m_showing = false;
    bool m_rebuilding = false;
};

} // namespace ui
