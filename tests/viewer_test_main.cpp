// viewer_test_main.cpp - main of the viewer test programs: a QApplication on
// the offscreen platform around the GoogleTest run.
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char **argv)
{
    // The tests run without a display; a platform chosen by the caller holds.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("mavo"));
    // The settings of the tests start empty and are their own, whatever the
    // user running them has chosen in the viewer.
    QTemporaryDir settings;
    if (!settings.isValid())
        return 1;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    // As after the user closed it: the contribution panel stays closed, and
    // does not open when a test selects a node, unless the test wants it
    // (test_viewer_panels.cpp). A panel that opened by itself would grow the
    // window under the tests of other things.
    QSettings().setValue(QStringLiteral("panels/contribution"), false);
    return RUN_ALL_TESTS();
}
