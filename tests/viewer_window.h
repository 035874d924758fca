// viewer_window.h - what the window tests share: sizing the client area,
// putting a network in place as a command does, acting inside a modal run,
// and running a program through the shell.
#ifndef MAVO_TESTS_VIEWER_WINDOW_H
#define MAVO_TESTS_VIEWER_WINDOW_H

#include <QApplication>
#include <QSize>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <sys/wait.h>

#include "CNNViewer.h"

// Gives the client area of the shown window the size width x height. A
// narrow window gains a horizontal bar, which takes some height: the window
// is sized again until the client area is as asked.
inline void ResizeClient(CNNViewer &viewer, int width, int height)
{
    const QSize target(width, height);
    for (int tries = 0; tries < 3 && viewer.ClientSize() != target; ++tries) {
        viewer.resize(viewer.size() + target - viewer.ClientSize());
        (void)QTest::qWaitFor([&] { return viewer.ClientSize() == target; }, 500);
    }
    ASSERT_EQ(viewer.ClientSize(), target);
}

// Puts net in place of the window's network (which is freed), as a command
// that replaces the network does: no selection, menus and layout updated.
inline void AdoptNetwork(CNNViewer &viewer, NNet *net)
{
    ASSERT_NE(net, nullptr);
    if (viewer.m_net)
        NNFree(viewer.m_net);
    viewer.m_net = net;
    viewer.m_selectedNode = -1;
    viewer.UpdateMenuState();
    const QSize client = viewer.ClientSize();
    viewer.UpdateLayout(client.width(), client.height());
    viewer.InvalidateClient();
}

// Calls act with the modal widget of type T as soon as one is open and
// visible (a dialog, or the main window that the application runs modally).
template <typename T, typename Act>
void WhenModalOpens(Act act)
{
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (auto *widget = qobject_cast<T *>(QApplication::activeModalWidget()); widget && widget->isVisible()) {
            poll->stop();
            poll->deleteLater();
            act(widget);
        }
    });
    poll->start();
}

// Runs command with sh and gives its standard output (with whatever
// redirection of standard error the command itself says).
// Returns: the exit status, or -1.
inline int RunShell(const std::string &command, std::string *output)
{
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output->append(buffer, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif
