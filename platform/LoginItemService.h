#pragma once
// Starting the program at login.

namespace corvella::platform {

// The same numbering as the login-item service the program was designed against.
enum class LoginItemStatus : int { NotRegistered = 0, Enabled = 1, RequiresApproval = 2, NotFound = 3 };

// Main thread only; each call acts at once.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    virtual LoginItemStatus status() = 0;
    // True on success.
    virtual bool registerItem() = 0;
    virtual bool unregisterItem() = 0;
};

}  // namespace corvella::platform
