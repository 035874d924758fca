// CVelnorApp.h - the application object: seeds the random generator and runs
// the main window.
#ifndef MAVO_VIEWER_CVELNORAPP_H
#define MAVO_VIEWER_CVELNORAPP_H

#include <QString>

class CVelnorApp {
public:
    // A parameter file to open before the window is first shown (`mavo
    // FILE`); empty for none.
    QString m_openPath;

    // The whole life of the application: seeds rand() once with the current
    // time, opens m_openPath if there is one (a file that cannot be read
    // gives Load's message), runs the main window modally until it is
    // closed, destroys it.
    // Expects a QApplication to exist.
    // Returns: false, so that no further message loop runs.
    bool InitInstance();
};

#endif // MAVO_VIEWER_CVELNORAPP_H
