#pragma once

#include "mainwindow.h"

class AppModel;
class AppServices;

// What the window works with, taken from the program's one registry of
// services, for the model it shows. The bridge must have been created.
MainWindow::Services windowServices(AppServices &services, AppModel &model);
