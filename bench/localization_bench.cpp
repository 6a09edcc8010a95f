// Looking a text up happens on every title rebuild (every 3 s) and every menu rebuild; reading a
// table happens once per language.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "doubles/FakeLocale.h"
#include "doubles/MemoryUserDefaults.h"
#include "platform/linux/DirBundle.h"
#include "settings/LocalizationManager.h"

using namespace corvella;

namespace {

// Worked out on paper: the fixtures folder need not exist for its parent to.
const std::filesystem::path kResources =
    (std::filesystem::path(CORVELLA_FIXTURES) / ".." / ".." / "resources").lexically_normal();

LocalizationManager japanese() {
    return LocalizationManager(std::make_shared<fakes::MemoryUserDefaults>(),
                               std::make_shared<fakes::FakeLocale>(platform::LocaleParts{"ja", std::nullopt, "JP"}),
                               std::make_shared<platform::DirBundle>(kResources));
}

void BM_LookupInChosenTable(benchmark::State& state) {
    const auto m = japanese();
    if (m.string("thermal_hot") == "thermal_hot") state.SkipWithError("no Japanese table");
    for (auto _ : state) benchmark::DoNotOptimize(m.string("thermal_hot"));
}
BENCHMARK(BM_LookupInChosenTable);

void BM_LookupMissingKey(benchmark::State& state) {
    const auto m = japanese();
    for (auto _ : state) benchmark::DoNotOptimize(m.string("no_such_key"));
}
BENCHMARK(BM_LookupMissingKey);

void BM_ParseTable(benchmark::State& state) {
    std::ifstream in(kResources / "ja.lproj" / "Localizable.strings", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) state.SkipWithError("no Japanese table");
    for (auto _ : state) benchmark::DoNotOptimize(parseStringsTable(bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ParseTable);

void BM_ReloadAfterLanguageChange(benchmark::State& state) {
    auto m = japanese();
    bool korean = false;
    for (auto _ : state) {
        korean = !korean;
        m.setSelectedCode(korean ? "ko" : "ja");
        m.reload();
    }
}
BENCHMARK(BM_ReloadAfterLanguageChange);

}  // namespace

BENCHMARK_MAIN();
