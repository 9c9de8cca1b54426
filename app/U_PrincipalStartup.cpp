// A start-up whose connection failed: the window stays until the program ends, but offers
// nothing that needs the database.
#include "app/U_Principal.h"

void TF_Principal::withoutDatabase()
{
    // Everything on the register pages needs the database (the grids, the record forms, their
    // buttons, the vehicle search); the title panel's toolbar does not.
    for (int i = 0; i < PageControl1->count(); ++i)
        for (QWidget* part : PageControl1->widget(i)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            part->setEnabled(false);
}
