// Fuzzes the stored-password verifier with arbitrary stored value, password
// and salt.
//
// Input: <n><n bytes: stored value><m><m bytes: password><salt: the rest>,
// n and m one byte each (see FuzzInput).

#include "fuzzcheck.h"
#include "fuzzinput.h"
#include "hmackey.h"
#include "passwordhash.h"

namespace {

// Hashed values recorded with a count above this are parsed but not verified
// (see LLVMFuzzerTestOneInput).
constexpr int kMaxVerifiedCount = 64;
// Counts for the values the harness hashes itself.
constexpr int kMaxOwnCount = 4;

// The count recorded in a hashed value, 0 when the value does not parse as
// one. Read through needsRehash alone, which is false exactly for counts up to
// the recorded one, so the harness has no parser of its own that could
// disagree with the store's.
int recordedCount(const QByteArray &stored)
{
    if (PasswordHash::needsRehash(stored, 1))
        return 0;
    fuzzRequire(PasswordHash::needsRehash(stored, PasswordHash::kMaxIterations + 1),
                "a parsed count stays within 1..kMaxIterations");
    int low = 1;                                 // !needsRehash(stored, low)
    int high = PasswordHash::kMaxIterations + 1; // needsRehash(stored, high)
    while (high - low > 1) {
        const int middle = low + (high - low) / 2;
        if (PasswordHash::needsRehash(stored, middle))
            high = middle;
        else
            low = middle;
    }
    return low;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    const QByteArray stored = input.takeField();
    const QByteArray password = input.takeField();
    const QByteArray salt = input.rest();

    // The parser runs on every input, whatever it records.
    const int count = recordedCount(stored);

    // Verifying derives a key at the recorded count, and counts up to
    // 10,000,000 are valid by design: seconds per input at the top, so a
    // mutated count would turn the run into a stream of timeouts. Past the
    // parser, the count changes only how long OpenSSL's derivation runs, not
    // which code of ours executes, so small counts cover that path in full.
    // Values above the bound are therefore skipped for verify only, after the
    // parser above has run on them. Capping inside the harness rather than
    // lowering the store's limit keeps the limit itself under test: a count
    // past it must fail to parse, which recordedCount checks.
    if (count <= kMaxVerifiedCount) {
        const bool verified = PasswordHash::verify(stored, password, salt);
        if (verified && count == 0)
            fuzzRequire(stored == password.toBase64(),
                        "an older-form value verifies only for its own Base64 text");
        if (verified && count > 0)
            fuzzRequire(stored == PasswordHash::hash(password, salt, count),
                        "a hashed value verifies only as the canonical hash of that password");
        if (count > 0 && stored == PasswordHash::hash(password, salt, count))
            fuzzRequire(verified, "the canonical hash of a password verifies for it");
    }

    // What the store writes must verify for its password and nothing close.
    const int ownCount = 1 + int(size % kMaxOwnCount);
    const QByteArray own = PasswordHash::hash(password, salt, ownCount);
    fuzzRequire(!own.isEmpty(), "hashing succeeds for any password and salt");
    fuzzRequire(recordedCount(own) == ownCount, "a hashed value records its count");
    fuzzRequire(PasswordHash::verify(own, password, salt), "a hashed value verifies");
    fuzzRequire(!PasswordHash::verify(own, password + 'x', salt),
                "a hashed value refuses a longer password");
    // A password one NUL shorter is the same HMAC key (see sameHmacKey).
    const QByteArray shorter = password.left(password.size() - 1);
    if (!password.isEmpty() && !sameHmacKey(password, shorter))
        fuzzRequire(!PasswordHash::verify(own, shorter, salt),
                    "a hashed value refuses a shorter password");
    fuzzRequire(!PasswordHash::verify(own, password, salt + 'x'),
                "a hashed value refuses another salt");
    if (!password.isEmpty()) {
        QByteArray other = password;
        other[other.size() - 1] = char(other.at(other.size() - 1) ^ 0x01);
        fuzzRequire(!PasswordHash::verify(own, other, salt),
                    "a hashed value refuses a password differing in one bit");

        const QByteArray older = password.toBase64();
        fuzzRequire(PasswordHash::verify(older, password, salt), "an older-form value verifies");
        fuzzRequire(!PasswordHash::verify(older, other, salt),
                    "an older-form value refuses another password");
        fuzzRequire(PasswordHash::needsRehash(older, 1), "an older-form value is rehashed");
    }
    return 0;
}
