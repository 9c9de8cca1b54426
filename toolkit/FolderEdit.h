#pragma once
// The folder boxes of the settings, backup and location windows, and what they share:
// the text they let in, the check of a folder text with its messages, and Enter moving on.
#include "common/Configuracao.h"

#include <QLineEdit>

namespace ui {

class EntryValidator;

// A box for a folder stored in the configuration file: it refuses, typed or pasted, what the
// file cannot hold (a character outside Windows-1252, a line break), as the data edits refuse
// what their column cannot hold, so that the folder stored is the one shown.
class FolderEdit : public QLineEdit {
    Q_OBJECT
public:
    FolderEdit(const QString& name, QWidget* parent);
};

// "Termine a ORIGEM …" / "Termine o DESTINO …".
QString folderMessage(config::Folder kind);
// A folder text passes when, without the blanks and control characters at its ends, it ends
// with "\" or "/"; otherwise the message for it is shown. Returns whether it passed.
bool checkFolder(QWidget* parent, const QString& text, config::Folder kind);

} // namespace ui
