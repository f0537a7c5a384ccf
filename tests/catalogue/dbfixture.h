// A catalogue opened on a fresh database of the engine under test. Suites
// built on it are named Db* and run on every engine.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "catalogue/database.h"
#include "catalogueenv.h"

namespace cataloguetest {

class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<CatalogueFolder>();
    db_ = std::make_unique<catalogue::Catalogue>(folder_->Path());
    ASSERT_TRUE(db_->OpenDatabase(folder_->Mode(), status_)) << db_->LastMessage();
  }
  void TearDown() override {
    db_.reset();
    folder_.reset();
  }
  catalogue::Catalogue& Db() { return *db_; }
  // A second connection to the same catalogue, as another program has it.
  std::unique_ptr<catalogue::Catalogue> OpenAgain() {
    auto other = std::make_unique<catalogue::Catalogue>(folder_->Path());
    std::string status;
    EXPECT_TRUE(other->OpenDatabase(folder_->Mode(), status)) << other->LastMessage();
    return other;
  }

  std::string status_ = "Norvikon";

 private:
  std::unique_ptr<CatalogueFolder> folder_;
  std::unique_ptr<catalogue::Catalogue> db_;
};

}  // namespace cataloguetest
