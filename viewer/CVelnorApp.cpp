// CVelnorApp.cpp - start and end of the viewer.
#include "CVelnorApp.h"

#include <cstdlib>
#include <ctime>
#include <memory>

#include "CNNViewer.h"

bool CVelnorApp::InitInstance()
{
    // Every random value of the run follows from this seed: the calendar time
    // in whole seconds, cut to 32 bits.
    srand(static_cast<unsigned>(time(nullptr)));
    {
        auto viewer = std::make_unique<CNNViewer>(nullptr);
        if (!m_openPath.isEmpty())
            viewer->OpenFile(m_openPath);
        viewer->exec();
    }
    return false;
}
