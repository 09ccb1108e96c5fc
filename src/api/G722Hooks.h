// The player's G.722 decoder functions, installed process-wide by name like the AES functions and
// kept by the receive path's decoder hook store (first function per slot wins).
#pragma once

namespace zeqnet {

// Thread safety: any thread (the store locks).
class G722Hooks {
public:
    // True for "G722dCreateCallback", "G722dDecodeCallback" and "G722dCloseCallback".
    static bool IsName(const char* name);
    // name: one of the above; value: the function's address in decimal. 0 (also when the slot was
    // taken already: the first function stays), -19 for an unknown name, -22 for a bad value.
    static int SetByName(const char* name, const char* value);
};

}  // namespace zeqnet
