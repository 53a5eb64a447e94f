#pragma once

#include <string_view>

// Relative paths of the client service's operations and web pages. Each is written without a
// leading "/"; a "/" inside a path separates path components. The URL builder joins them to the
// endpoint named beside each constant.
namespace Utility::UtilityAPIPath {

inline constexpr std::string_view doLoadInfo = "Index/UserLogin/DoloadInfo";     // baseURL
inline constexpr std::string_view getUserData = "Index/UserLogin/GetUserData";    // baseURL
inline constexpr std::string_view clientUpdateSet = "ClientUpdateSetMac";         // baseURL
inline constexpr std::string_view loginPage = "Index/UserLogin/DoMacMergeLogin";  // baseURL
inline constexpr std::string_view userCenter = "apple/userCenter";                // baseURL
inline constexpr std::string_view customJump = "Index/UserLogin/CustomJumpV2";    // baseURL
inline constexpr std::string_view feedback = "QuestionAdvice/questionAdvice";     // trAdviceURL
inline constexpr std::string_view clientLogs = "logs/clientlogs";                 // logsURL
inline constexpr std::string_view clientAd = "Index/Ad/clientAd";                 // wssURL
inline constexpr std::string_view qmGetGetMidUser = "Index/UserLogin/DoMidLogin"; // baseURL

} // namespace Utility::UtilityAPIPath
