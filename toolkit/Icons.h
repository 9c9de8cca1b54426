#pragma once
// The program's button pictures, drawn at run time; Qt derives their disabled look.
#include <QIcon>

namespace ui {

enum class Picture { New, Alter, Save, Cancel, Delete, Search, Filter, Report, About, Settings, Backup, Close, Program };

QIcon icon(Picture p);
// The program's own picture (a vehicle on a register card, as its desktop entry shows it),
// for the title bar and the task bar of every window.
QIcon programIcon();

} // namespace ui
