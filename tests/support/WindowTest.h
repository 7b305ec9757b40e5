#pragma once

#include "shell/MessagePort.h"
#include "support/TestDatabase.h"

#include <QObject>
#include <QtTest>

namespace vb::test {

// A test class of windows and dialogs on test databases: each case needs the schema, and its
// messages go to an empty recording port, taken away again after the case.
class WindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        VB_REQUIRE_SCHEMA();
        setMessagePort(&m_messages);
        m_messages.clear();
        setUpCase();
    }
    void cleanup()
    {
        tearDownCase();
        setMessagePort(nullptr);
    }

protected:
    // A test class's own set-up of each case, once the schema is there and the port is set.
    virtual void setUpCase() {}
    virtual void tearDownCase() {}

    RecordingMessagePort m_messages;
};

} // namespace vb::test
