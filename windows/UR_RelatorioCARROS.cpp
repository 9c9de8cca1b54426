/*
 * Fills in the report definition of the vehicle listing: paper, margins, a page header, a column
 * header and a detail band with one line per IB_CARROS record. The office name comes through a
 * lookup into IB_DESPACHANTES. Small helpers build the three kinds of element used. Nothing is
 * printed here: the definition is only data, for the report code to read.
 */
#include "windows/UR_RelatorioCARROS.h"

using report::BandKind;
using report::Element;

namespace {

Element label(const char* name, double left, double top, const QString& text, double points)
{
    // A fixed caption with its own Arial font at the given size, which overrides the report's
    // 9-point default.
    Element e;
    e.kind = Element::Label;
    e.name = QString::fromLatin1(name);
    e.left = left;
    e.top = top;
    e.text = text;
    e.ownFont = true;
    e.font = {QStringLiteral("Arial"), points};
    return e;
}

Element dbText(const char* name, double left, const char* dataSet, const char* field)
{
    // A field printed from the record in every detail line, always at the top of its band in Arial
    // 8.
    Element e;
    e.kind = Element::DBText;
    e.name = QString::fromLatin1(name);
    e.left = left;
    e.top = 0;
    e.dataSet = QString::fromLatin1(dataSet);
    e.field = QString::fromLatin1(field);
    e.ownFont = true;
    e.font = {QStringLiteral("Arial"), 8};
    return e;
}

Element dottedLine(const char* name, double top)
{
    // Only the top is set: a dotted line across the band at that height.
    Element e;
    e.kind = Element::DottedLine;
    e.name = QString::fromLatin1(name);
    e.top = top;
    return e;
}

} // namespace

TFR_RelatorioCARROS::TFR_RelatorioCARROS(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("FR_RelatorioCARROS"));

    report::Definition& r = QuickRep1;
    r.name = QStringLiteral("QuickRep1");
    r.title = QStringLiteral("corvanta - Relatório");
    r.dataSet = QStringLiteral("IB_CARROS");
    // Width before height, so the page is landscape; the margins and band positions below use the
    // same units.
    r.paper = {297, 210};
    r.margins = {10, 10, 10, 10};
    r.font = {QStringLiteral("Arial"), 9};

    // The band height comes before the elements. The header's dotted line at 8.60 lies inside its
    // 11.38 height.
    r.bands.push_back({QStringLiteral("PageHeaderBand1"), BandKind::PageHeader, 11.38,
                       {label("QRLabel1", 0, 0, QStringLiteral("corvanta"), 9), dottedLine("QRShape3", 8.60)}});
    // Each column caption has the same left position as the field under it in DetailBand1. For
    // example, "Requerente (Cliente)" at 99.48 heads NOME, and "Placa" at 188.38 heads PLACA.
    r.bands.push_back({QStringLiteral("ColumnHeaderBand1"), BandKind::ColumnHeader, 10.58,
                       {label("QRLabel2", 0, 2.12, QStringLiteral("Prot."), 8),
                        label("QRLabel8", 12.70, 2.12, QStringLiteral("Dt.Prot."), 8),
                        label("QRLabel10", 38.10, 2.12, QStringLiteral("Despachante"), 8),
                        label("QRLabel3", 99.48, 2.12, QStringLiteral("Requerente (Cliente)"), 8),
                        label("QRLabel5", 188.38, 2.12, QStringLiteral("Placa"), 8),
                        label("QRLabel7", 209.55, 2.12, QStringLiteral("Tipo de Serviço"), 8),
                        dottedLine("QRShape2", 7.54)}});
    // Every record takes one 5.03-high line. The office column reads DESPACHANTE from
    // IB_DESPACHANTES and not from IB_CARROS, so it depends on the lookup added below.
    r.bands.push_back({QStringLiteral("DetailBand1"), BandKind::Detail, 5.03,
                       {dbText("QRDBText1", 0, "IB_CARROS", "PROTOCOLO"),
                        dbText("QRDBText6", 12.70, "IB_CARROS", "DATA_PROTOCOLO"),
                        dbText("QRDBText9", 38.10, "IB_DESPACHANTES", "DESPACHANTE"),
                        dbText("QRDBText2", 99.48, "IB_CARROS", "NOME"),
                        dbText("QRDBText8", 188.38, "IB_CARROS", "PLACA"),
                        dbText("QRDBText5", 209.55, "IB_CARROS", "TIPOSERVICO")}});
    // The office of each line: the one whose code is the vehicle's office code.
    r.lookups.push_back({QStringLiteral("IB_DESPACHANTES"), QStringLiteral("CODIGO"), QStringLiteral("ESCRITORIO")});
}
