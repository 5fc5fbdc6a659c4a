// Table open and close.
#include "data/tabtools.h"

#include <memory>

TTipIntrare ReceiptKinds[11] = {
    {0, ""},
    {1, "Factura intrare"},
    {2, "Aviz expeditie"},
    {3, "Chitanta fiscala"},
    {4, "Intare de la persoane fizice"},
    {5, "Factura import"},
    {6, "Intrari de la filiale"},
    {7, "Intrari din productie proprie"},
    {8, "Comenzi furnizor"},
    {9, "Aviz furnizor"},
    {10, "Servicii furnizor"},
};

TMTable* OpenMTable(const std::string& TableName, const std::string& DatabaseName) {
  auto Table = std::make_unique<TMTable>(nullptr);
  Table->SetTableName(TableName);
  Table->SetDatabaseName(DatabaseName);
  // A table that fails to open is freed before the error goes on.
  Table->SetActive(true);
  return Table.release();
}

void CloseMTable(TMTable* Table) {
  if (Table == nullptr) return;
  Table->Close();
  delete Table;
}

void TabtoolsShutdown() {
  for (TTipIntrare& Kind : ReceiptKinds) Kind.Name.clear();
}
