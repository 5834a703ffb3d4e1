#include "servicePage.h"

servicePage::servicePage(QTabWidget *parent) : QTabWidget(parent) { }
