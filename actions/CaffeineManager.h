#pragma once
// Keeping the display awake. (Placeholder until the manager lands: nothing is ever held.)

namespace corvella {

class CaffeineManager {
public:
    static CaffeineManager& shared();
    bool isActive() const { return false; }
    void deactivate(bool silent = false) { (void)silent; }
};

}  // namespace corvella
