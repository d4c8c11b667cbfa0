#pragma once

// The longest account name the windows take: the store's id column is
// VARCHAR(255).
constexpr int kMaxAccountNameLength = 255;
