// Forced into every source of the heating domain. Qt Widgets headers all start
// from qtwidgetsglobal.h; with its guard already set they lose the export macro
// and stop the compile, so no widget can creep into the domain.
#define QTWIDGETSGLOBAL_H
