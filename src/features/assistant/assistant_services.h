#pragma once

namespace orvel {

class Box;
class DioClient;

// The user's standing instructions to the assistant, cached in the box
// "assistant_instructions".
class AssistantInstructionsRepository
{
public:
    AssistantInstructionsRepository(DioClient &dio, Box &box) : m_dio(dio), m_box(box) {}
    Box &box() const { return m_box; }

private:
    DioClient &m_dio;
    Box &m_box;
};

// Unsent assistant drafts, in the box "assistant_draft".
class AssistantDraftStorage
{
public:
    explicit AssistantDraftStorage(Box &box) : m_box(box) {}
    Box &box() const { return m_box; }

private:
    Box &m_box;
};

// The assistant's text chat over REST.
class AssistantChatApi
{
public:
    explicit AssistantChatApi(DioClient &dio) : m_dio(dio) {}

private:
    DioClient &m_dio;
};

} // namespace orvel
