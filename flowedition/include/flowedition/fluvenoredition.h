// The flow-meter edition's main window: the main window on the edition's
// cycle (FlowCycle), eight protocol options, its menus and toolbar, the
// locked meter-kind box, its older tools window and its six-column address
// table export.
#pragma once

#include "mainwindow/windowedition.h"

namespace flowedition {

const mainwindow::WindowEdition& FluvenorEdition();

}  // namespace flowedition
