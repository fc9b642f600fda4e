#pragma once
// A writer for formats that must see a whole file at once (the plan needs every record before it
// can place any): it keeps the file being read and hands it over complete when the file ends.
#include "tsimport/survey/Writer.h"

namespace tsimport {

class CWholeFileWriter : public ISurveyWriter {
  public:
    void BeginFile(const FileInfo& file) override {
        m_file = {};
        m_file.name = file.name;
    }
    void Point(const SurveyPoint& point) override { m_file.points.push_back(point); }
    void Station(const SurveyStation& station) override { m_file.stations.push_back(station); }
    void Observation(const SurveyObservation& observation) override {
        m_file.observations.push_back(observation);
    }
    void Error(const FileError& error) override { m_file.errors.push_back(error); }
    void Warning(const FileWarning& warning) override { m_file.warnings.push_back(warning); }
    void EndFile(const FileInfo& file) override {
        FileRead(m_file, file);
        m_file = {};
    }

  protected:
    // The whole file, with what was learnt of it while it was read.
    virtual void FileRead(const SurveyFile& file, const FileInfo& info) = 0;

  private:
    SurveyFile m_file;  // the file being read
};

}  // namespace tsimport
