#pragma once
// Per-application processor load. (Placeholder until the sampler lands.)

namespace corvella {

class ProcessHelper {
public:
    static ProcessHelper& shared();
    void sample() {}
};

}  // namespace corvella
