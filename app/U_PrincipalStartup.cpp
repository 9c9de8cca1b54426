// A start-up that ended without a database (a configuration file that could not be written,
// a connection that failed): the window stays, but offers nothing that needs the database.
#include "app/QX.h"
#include "app/U_Principal.h"
#include "data/U_DM.h"

void TF_Principal::withoutDatabase()
{
    // Every register button, grid and vehicle search button would only end in an error
    // box (or, for Salvar and Cancelar, in nothing at all); the toolbar stays as it is.
    for (QWidget* w : std::initializer_list<QWidget*>{BitBtn1, BitBtn2, BitBtn3, BitBtn5, BitBtn6, BitBtn4, BitBtn7,
                                                      BitBtn8, DBGrid1, ComboBox1, BitBtn11, BitBtn12, BitBtn13,
                                                      BitBtn14, BitBtn15, DBGrid2, BitBtn16, BitBtn17, BitBtn18,
                                                      BitBtn19, BitBtn20, DBGrid3})
        if (w) w->setEnabled(false);
    for (QWidget* page : {Panel2, static_cast<QFrame*>(Panel4), static_cast<QFrame*>(Panel6)})
        if (page) page->setEnabled(false); // the record forms: nothing to type into
}
