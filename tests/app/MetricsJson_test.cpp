/*
 * Checks the JSON text that metricsJson builds from a ReadingSnapshot and a list of application
 * entries. Most cases fill a metrics state, copy it through ReadingSnapshot::of, serialize it and
 * parse the result back with Qt, so the assertions bear on what a JSON reader receives. Two checks
 * look at the raw text instead, where parsing would hide a lost digit or a bad byte. A snapshot is
 * taken again after each change to the state, before the next serialization.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/AppDelegate.h"
#include "app/present/MetricsJson.h"
#include "doubles/MemoryUserDefaults.h"

using namespace corvella;

TEST(MetricsJson, CarriesEveryReadingAndEscapesApplicationNames) {
    platform::Services s;
    s.defaults = std::make_shared<fakes::MemoryUserDefaults>();
    AppDelegate app(s);
    app.metrics.thermalState = 2;
    app.metrics.memPercent = 8.344650268554688;
    app.metrics.memUsed = 716'800'000;
    app.metrics.memTotal = 8'589'934'592ULL;
    app.metrics.memoryRead = app.metrics.diskRead = true;
    app.metrics.diskTotal = 18'446'744'073'709'551'615ULL;  // the largest count survives as an integer
    app.metrics.batteryTime = -1;

    // The name holds a quote, a backslash and a real newline, each of which would break the JSON
    // string if written unescaped.
    const std::string text = metricsJson(ReadingSnapshot::of(app.metrics), {{"Say \"hi\" \\ (x)\n", 42, 12.5}});
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << text;
    const QJsonObject o = doc.object();
    for (const char* key :
         {"thermalState", "memPercent", "memUsed", "memTotal", "diskPercent", "diskTotal", "diskFree", "diskUsed",
          "hasBattery", "batteryPercent", "batteryTime", "batteryCharging", "batteryFullyCharged", "topApps"}) {
        EXPECT_TRUE(o.contains(key)) << key;
    }
    EXPECT_EQ(o["thermalState"].toInt(), 2);
    EXPECT_DOUBLE_EQ(o["memPercent"].toDouble(), 8.344650268554688);
    EXPECT_EQ(o["batteryTime"].toInt(), -1);
    // Searched in the text because a double cannot hold this count: 18446744073709551615 would
    // round to 18446744073709551616 and hide a lost digit.
    EXPECT_NE(text.find("\"diskTotal\":18446744073709551615"), std::string::npos);
    const QJsonObject top = o["topApps"].toArray().at(0).toObject();
    EXPECT_EQ(top["name"].toString(), "Say \"hi\" \\ (x)\n");
    EXPECT_EQ(top["pid"].toInt(), 42);
    EXPECT_DOUBLE_EQ(top["cpuPercent"].toDouble(), 12.5);
}

// The temperature that decided the thermal state is a number with its sensor's name, or null and
// null without a sensor.
TEST(MetricsJson, TemperatureIsANumberOrNull) {
    MetricState state;
    QJsonObject o =
        QJsonDocument::fromJson(QByteArray::fromStdString(metricsJson(ReadingSnapshot::of(state), {}))).object();
    // isNull() is false for a missing key, so the key must be there with an explicit null.
    EXPECT_TRUE(o["cpuTemperature"].isNull());
    EXPECT_TRUE(o["thermalSensor"].isNull());
    state.cpuTemperature = 71.5;
    state.thermalSensor = "coretemp \"Package\" id 0";
    o = QJsonDocument::fromJson(QByteArray::fromStdString(metricsJson(ReadingSnapshot::of(state), {}))).object();
    EXPECT_EQ(o["cpuTemperature"].toDouble(), 71.5);
    EXPECT_EQ(o["thermalSensor"].toString(), "coretemp \"Package\" id 0");
}

// A snapshot with nothing read is written as the document always wrote a failed reading: zeros,
// the thermal state unknown (-1), no battery and no estimate.
TEST(MetricsJson, NothingReadIsZerosAnUnknownStateAndNoBattery) {
    const QJsonObject o =
        QJsonDocument::fromJson(QByteArray::fromStdString(metricsJson(ReadingSnapshot{}, {}))).object();
    EXPECT_EQ(o["thermalState"].toInt(), -1);
    for (const char* key :
         {"memPercent", "memUsed", "memTotal", "diskPercent", "diskTotal", "diskFree", "diskUsed", "batteryPercent"}) {
        EXPECT_TRUE(o[key].isDouble() && o[key].toDouble() == 0) << key;
    }
    EXPECT_EQ(o["batteryTime"].toInt(), -1);
    // The default of true makes a missing or non-boolean value fail instead of passing as false.
    for (const char* key : {"hasBattery", "batteryCharging", "batteryFullyCharged"})
        EXPECT_FALSE(o[key].toBool(true)) << key;
}

// The rates are numbers once read, and null before (a first cycle, an unreadable file), never 0.
TEST(MetricsJson, RatesAreNumbersOrNull) {
    MetricState state;
    QJsonObject o =
        QJsonDocument::fromJson(QByteArray::fromStdString(metricsJson(ReadingSnapshot::of(state), {}))).object();
    for (const char* key : {"cpuLoad", "networkReceiveBytesPerSecond", "networkTransmitBytesPerSecond"}) {
        EXPECT_TRUE(o.contains(key) && o[key].isNull()) << key;
    }
    state.gauges.set(ReadingId::Load, std::vector<double>{0.25});
    // The order matters: the first value comes out as the receive rate, the second as the transmit
    // rate.
    state.gauges.set(ReadingId::Network, std::vector<double>{1'234'567.5, 0});
    o = QJsonDocument::fromJson(QByteArray::fromStdString(metricsJson(ReadingSnapshot::of(state), {}))).object();
    EXPECT_EQ(o["cpuLoad"].toDouble(), 0.25);
    EXPECT_EQ(o["networkReceiveBytesPerSecond"].toDouble(), 1'234'567.5);
    EXPECT_TRUE(o["networkTransmitBytesPerSecond"].isDouble());
    EXPECT_EQ(o["networkTransmitBytesPerSecond"].toDouble(), 0.0);
}

// Whatever bytes a name carries, the output is valid UTF-8 JSON: bad bytes arrive as U+FFFD.
TEST(MetricsJson, OutputIsAlwaysValidUtf8) {
    platform::Services s;
    s.defaults = std::make_shared<fakes::MemoryUserDefaults>();
    AppDelegate app(s);
    // The lone \xe9 becomes one U+FFFD, \xc3\xa9 is a valid é and stays, and \xed\xa0\x80 encodes
    // a surrogate, which UTF-8 forbids, so its three bytes become three U+FFFD.
    const std::string text = metricsJson(ReadingSnapshot::of(app.metrics), {{"Caf\xe9 \xc3\xa9 \xed\xa0\x80", 7, 0}});
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << text;
    EXPECT_EQ(doc.object()["topApps"].toArray().at(0).toObject()["name"].toString(),
              QString::fromUtf8("Caf\uFFFD \u00e9 \uFFFD\uFFFD\uFFFD"));
    // Decoding replaces invalid bytes with U+FFFD, so any left in the text would make the
    // re-encoded string differ.
    EXPECT_EQ(QString::fromUtf8(text).toUtf8().toStdString(), text);  // survives a strict round trip
}
