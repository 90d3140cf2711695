#pragma once

#include <QtPlugin>

// Q_IMPORT_QML_PLUGIN names its helper class after the plugin, so two test files compiled as one
// (unity build) cannot both import the same plugin. This form names its helper after a counter;
// registering one static plugin from several files is harmless.
#define ORVEL_IMPORT_QML_PLUGIN(PLUGIN) ORVEL_IMPORT_QML_PLUGIN_AT(PLUGIN, __COUNTER__)
#define ORVEL_IMPORT_QML_PLUGIN_AT(PLUGIN, N) ORVEL_IMPORT_QML_PLUGIN_AT_(PLUGIN, N)
#define ORVEL_IMPORT_QML_PLUGIN_AT_(PLUGIN, N)                                                  \
    extern const QT_PREPEND_NAMESPACE(QStaticPlugin) qt_static_plugin_##PLUGIN();              \
    namespace {                                                                                \
    [[maybe_unused]] const bool orvelQmlPluginImport##N =                                      \
        (qRegisterStaticPluginFunction(qt_static_plugin_##PLUGIN()), true);                    \
    }
