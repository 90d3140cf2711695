#pragma once

namespace orvel {

class DioClient;

class ProfileSectionsRemoteDataSource
{
public:
    explicit ProfileSectionsRemoteDataSource(DioClient &dio) : m_dio(dio) {}

private:
    DioClient &m_dio;
};

class IProfileSectionsRepository
{
public:
    virtual ~IProfileSectionsRepository() = default;
};

class ProfileSectionsRepositoryImpl final : public IProfileSectionsRepository
{
public:
    explicit ProfileSectionsRepositoryImpl(ProfileSectionsRemoteDataSource &remote)
        : m_remote(remote)
    {
    }

private:
    ProfileSectionsRemoteDataSource &m_remote;
};

} // namespace orvel
