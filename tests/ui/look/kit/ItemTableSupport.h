/*
 * Routes the table's service calls into a record that the test can read and steer. The fixture
 * installs a factory in SetUp, and the services it makes write to the fixture's own record, so the
 * results outlive any one service. TearDown removes the factory again, since it captures the
 * fixture.
 */
#pragma once

// What the item table's tests share: a recording service registered at the table's seam, a table
// that records the external file drags it would start, and trees of items.

#include "KitTestSupport.h"
#include "framework/SharedDefinitions.h"
#include "ui/look/kit/ValueTreeTable.h"

#include <vector>

namespace ovlin::test
{
struct ServiceRecord
{
    std::vector<int> presetPurchases, clipPurchases;
    int pageRequests = 0;
    bool pageRequestRunning = false;
    bool presetPurchaseAnswer = true;
    // Runs inside a preset purchase, before it answers.
    std::function<void()> duringPresetPurchase;
};

class RecordingService : public ValueTreeTable::Service
{
public:
    explicit RecordingService(ServiceRecord& r) : record(r) {}
    bool purchasePreset(int id) override
    {
        record.presetPurchases.push_back(id);
        // The id is stored before the callback runs and the answer is read after it, so the
        // callback can see this purchase and still change its result.
        if (record.duringPresetPurchase)
            record.duringPresetPurchase();
        return record.presetPurchaseAnswer;
    }
    void purchaseAudioClip(int id) override { record.clipPurchases.push_back(id); }
    bool isPageRequestRunning() override { return record.pageRequestRunning; }
    void nextPageOfSearchResults() override { ++record.pageRequests; }

private:
    ServiceRecord& record;
};

class RecordingTable : public ValueTreeTable
{
public:
    using ValueTreeTable::ValueTreeTable;
    std::vector<juce::StringArray> externalDrags;

protected:
    // Reports success without starting a system drag, which would take over the pointer during a
    // test.
    bool startExternalFileDrag(const juce::StringArray& files) override
    {
        externalDrags.push_back(files);
        return true;
    }
};

// Properties are set without an undo manager, so building an item leaves nothing to undo.
inline juce::ValueTree makeItem(std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::ValueTree t("item");
    for (const auto& [name, value] : properties)
        t.setProperty(name, value, nullptr);
    return t;
}

class ItemTableTest : public KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        appDir().deleteRecursively();
        sharedData().uiAlive = true;
        ValueTreeTable::setServiceFactory([this]
                                          { return std::make_unique<RecordingService>(record); });
    }
    // Undoes SetUp in reverse: the factory goes before the fixture it points to, and the base
    // class is torn down last.
    void TearDown() override
    {
        ValueTreeTable::setServiceFactory({});
        appDir().deleteRecursively();
        KitTest::TearDown();
    }

    // Lists one property over the children in tree order, for checking sorting; a child without it
    // gives an empty string, so positions still line up.
    static juce::StringArray column(const juce::ValueTree& tree, const char* property)
    {
        juce::StringArray values;
        for (const auto& child : tree)
            values.add(child[property].toString());
        return values;
    }

    ServiceRecord record;
};
} // namespace ovlin::test
