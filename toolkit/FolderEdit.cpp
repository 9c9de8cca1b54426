#include "toolkit/FolderEdit.h"
#include "common/Configuracao.h"
#include "common/IniFile.h"
#include "toolkit/Prompter.h"
#include "toolkit/TextEntry.h"
#include "toolkit/Widgets.h"

namespace ui {

FolderEdit::FolderEdit(const QString& name, QWidget* parent) : QLineEdit(parent)
{
    setObjectName(name);
    // Letters keep their case: on this system case names another folder.
    setValidator(new EntryValidator(this, {[](QChar c) { return ini::holds(c); }, {}}));
}

QString folderMessage(FolderKind kind)
{
    return kind == FolderKind::Origem
               ? QStringLiteral("Termine a ORIGEM com o simbolo \"\\\" se for local ou \"/\" se for em rede!")
               : QStringLiteral("Termine o DESTINO com o simbolo \"\\\" se for local ou \"/\" se for em rede!");
}

bool checkFolder(QWidget* parent, const QString& text, FolderKind kind)
{
    if (config::isFolderText(text)) return true;
    message(parent, folderMessage(kind));
    return false;
}

bool enterMovesOn(QWidget* from, int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    focusNext(from);
    return true;
}

} // namespace ui
