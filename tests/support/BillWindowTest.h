#pragma once

#include "screen/FrmVendralBill.h"
#include "support/TestStore.h"
#include "support/WindowTest.h"

#include <memory>

namespace vb::test {

// A test class of the bill window: each case gets a store of its own, filled by setUpStore, and
// open() shows the window on it, active, as an operator finds it. Header only: the screens'
// tests include it, the core's tests do not.
class BillWindowTest : public WindowTest
{
protected:
    // The case's own rows and settings, before the window reads them.
    virtual void setUpStore(TestStore &) {}

    void setUpCase() override
    {
        m_store = std::make_unique<TestStore>(QString::fromLatin1(metaObject()->className()));
        setUpStore(*m_store);
    }
    void tearDownCase() override
    {
        m_form.reset();   // the window goes before the store it shows
        m_store.reset();
    }

    TFormVendralBill &open()
    {
        m_form = TFormVendralBill::create();
        m_form->show();
        m_form->activateWindow();
        if (!QTest::qWaitForWindowActive(m_form.get())) {
            qWarning("the window did not become active");
        }
        return *m_form;
    }

    std::unique_ptr<TestStore> m_store;
    std::unique_ptr<TFormVendralBill> m_form;
};

} // namespace vb::test
