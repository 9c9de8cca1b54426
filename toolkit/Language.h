#pragma once
// The toolkit's own texts (dialog buttons, the file and print dialogs, the edits' context menu)
// in Brazilian Portuguese, as the rest of the program speaks.
namespace ui {

// Installs Qt's Brazilian Portuguese translation and makes Brazil the default locale.
// Returns false when the translation is not installed (the texts then stay Qt's English).
bool usePortuguese();

} // namespace ui
