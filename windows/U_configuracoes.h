#pragma once
// The settings window: the seven options and the two backup folders of the configuration file.
#include "common/Configuracao.h"
#include "toolkit/Widgets.h"

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <functional>

class TF_configuracoes : public QDialog {
    Q_OBJECT
public:
    explicit TF_configuracoes(QWidget* parent = nullptr);

    QGroupBox* GroupBox2; // Opções
    QCheckBox *CheckBox1, *CheckBox2, *CheckBox3, *CheckBox4, *CheckBox5, *CheckBox6, *CheckBox7;
    QGroupBox* GroupBox1; // backup folders
    QLabel* Label1;
    QLineEdit* Edit1; // origin
    QLabel* Label2;
    QLineEdit* Edit2; // destination
    ui::BitBtn* BitBtn1; // Salvar

    // Set by the main window before each showing.
    ::Configuracao* configuration = nullptr;
    const ConfigPaths* paths = nullptr;
    std::function<void()> applyFields;   // shapes the vehicle tab by the field options
    std::function<void()> closeMainWindow; // ends the program once the handler has returned

    void BitBtn1Click();
    bool Edit2KeyDown(int key);

};
