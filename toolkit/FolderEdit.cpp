/*
 * Builds the folder box with its filter on typed and pasted characters, and checks a folder text,
 * showing the message that names the origin or the destination folder when the check fails.
 */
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

QString folderMessage(config::Folder kind)
{
    return kind == config::Folder::Origem
               ? QStringLiteral("Termine a ORIGEM com o simbolo \"\\\" se for local ou \"/\" se for em rede!")
               : QStringLiteral("Termine o DESTINO com o simbolo \"\\\" se for local ou \"/\" se for em rede!");
}

bool checkFolder(QWidget* parent, const QString& text, config::Folder kind)
{
    // The message is shown only on failure, so a passing text returns silently.
    if (config::isFolderText(text)) return true;
    message(parent, folderMessage(kind));
    return false;
}

} // namespace ui
