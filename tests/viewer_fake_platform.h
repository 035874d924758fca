// viewer_fake_platform.h - a platform for the viewer tests: records every
// message box and file dialog and answers the dialogs from a queue, without
// showing anything or blocking.
#ifndef MAVO_TESTS_VIEWER_FAKE_PLATFORM_H
#define MAVO_TESTS_VIEWER_FAKE_PLATFORM_H

#include <QString>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <functional>
#include <vector>

#include "Platform.h"

class CFakePlatform : public CPlatform {
public:
    enum Kind { Open, Save };

    struct DialogRequest {
        Kind kind;
        QString filter;
        QString defaultExt;
        QString initialName; // empty for an open dialog
        QWidget *owner;
    };

    // Installs itself as the platform in use and restores the Qt one when
    // it goes out of scope.
    CFakePlatform() { SetPlatform(this); }
    ~CFakePlatform() override { SetPlatform(nullptr); }
    CFakePlatform(const CFakePlatform &) = delete;
    CFakePlatform &operator=(const CFakePlatform &) = delete;

    // The answer of the next file dialog; an empty string cancels it. A
    // dialog with no answer queued is cancelled.
    void QueueAnswer(const QString &path) { answers.push_back(path); }

    void MessageBox(QWidget *owner, const QString &text) override
    {
        messages << text;
        messageOwners.push_back(owner);
        if (onMessage)
            onMessage(text);
    }

    QString GetOpenFileName(QWidget *owner, const QString &filter, const QString &defaultExt) override
    {
        dialogs.push_back({Open, filter, defaultExt, QString(), owner});
        return nextAnswer();
    }

    QString GetSaveFileName(QWidget *owner, const QString &filter, const QString &defaultExt,
                            const QString &initialName) override
    {
        dialogs.push_back({Save, filter, defaultExt, initialName, owner});
        return nextAnswer();
    }

    // Answers the question about unsaved changes with the next queued answer,
    // Discard when none is queued.
    CSaveAnswer AskSaveChanges(QWidget *owner, const QString &text) override
    {
        (void)owner;
        questions << text;
        if (saveAnswers.empty())
            return CSaveAnswer::Discard;
        const CSaveAnswer answer = saveAnswers.front();
        saveAnswers.pop_front();
        return answer;
    }

    // OK unless okAnswers holds false first.
    bool AskOkCancel(QWidget *owner, const QString &text) override
    {
        (void)owner;
        questions << text;
        if (okAnswers.empty())
            return true;
        const bool answer = okAnswers.front();
        okAnswers.pop_front();
        return answer;
    }

    // Answers the dialog of a C table with tests with the next queued
    // answer; cancels it when none is queued.
    bool AskCTableTests(QWidget *owner, CTableTestsAnswer *answer) override
    {
        (void)owner;
        ++tableTestDialogs;
        if (tableTestAnswers.empty())
            return false;
        *answer = tableTestAnswers.front();
        tableTestAnswers.pop_front();
        return true;
    }

    std::deque<CTableTestsAnswer> tableTestAnswers;
    int tableTestDialogs = 0;
    QStringList messages;                // every message text, in order
    QStringList questions;               // every question asked, in order
    std::deque<CSaveAnswer> saveAnswers; // queued answers to AskSaveChanges
    std::deque<bool> okAnswers;          // queued answers to AskOkCancel
    std::vector<QWidget *> messageOwners; // the owner of each message box
    std::vector<DialogRequest> dialogs;  // every file dialog request, in order
    std::deque<QString> answers;         // queued dialog answers
    // Called with each message text while the box would be open (for a test
    // that acts while a box holds a nested loop); may be empty.
    std::function<void(const QString &)> onMessage;

private:
    QString nextAnswer()
    {
        if (answers.empty())
            return QString();
        QString answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

#endif // MAVO_TESTS_VIEWER_FAKE_PLATFORM_H
