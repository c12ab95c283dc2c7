/*
 * Fills the window's service bundle with pointers into the registry and the given model. The
 * bridge's plugin install and path lookups are wrapped as lambdas.
 */
#include "windowservices.h"

#include "appservices.h"

MainWindow::Services windowServices(AppServices &services, AppModel &model)
{
    PhotoshopService *bridge = services.bridge();
    Q_ASSERT_X(bridge, "windowServices", "create the bridge first");
    MainWindow::Services window;
    window.model = &model;
    window.settings = &services.settings();
    window.bridge = bridge;
    // The lambdas hold the bridge pointer, so the bridge must stay alive while the window may call
    // them.
    window.pluginInstaller.install = [bridge] { return bridge->installPlugin(); };
    window.pluginInstaller.installedPath = [bridge] { return bridge->installedPluginPath(); };
    window.desktop = &services.desktop();
    window.network = &services.network();
    return window;
}
