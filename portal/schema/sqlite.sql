-- Portal database, SQLite edition (the embedded default). The same tables as postgresql.sql;
-- only the identity columns are written differently. Statements end with ";" at the end of a
-- line; wexo-admin runs them one by one.
-- Running the script again keeps what is there: missing tables are made, and the sample rows
-- go only into a database that held no portal table before.
CREATE TABLE IF NOT EXISTS WexoSASolutions (
  SUsrId TEXT NOT NULL,
  SSolName TEXT NOT NULL,
  SSAId TEXT NOT NULL,
  SSAVerNo DOUBLE PRECISION NOT NULL,
  SSAGenDateTime TIMESTAMP,
  SSAOnOrUp INTEGER,
  SSAData TEXT,
  PRIMARY KEY (SUsrId, SSolName, SSAId, SSAVerNo)
);
CREATE INDEX IF NOT EXISTS WexoSASolutionsByApp ON WexoSASolutions (SUsrId, SSAId, SSAVerNo);

CREATE TABLE IF NOT EXISTS WexoSAVerInfo (
  VSAId TEXT NOT NULL,
  VSAVerNo DOUBLE PRECISION NOT NULL,
  VSAInstallLoc TEXT,
  VSAHomePageLoc TEXT,
  PRIMARY KEY (VSAId, VSAVerNo)
);

CREATE TABLE IF NOT EXISTS WexoUserBind (
  BSeq INTEGER PRIMARY KEY AUTOINCREMENT,
  BBrwsSsnId TEXT NOT NULL,
  BUsrId TEXT NOT NULL,
  BDateTime TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS WexoUserBindBySession ON WexoUserBind (BBrwsSsnId, BSeq);

CREATE TABLE IF NOT EXISTS WexoEnvInfo (
  EEnvName TEXT NOT NULL PRIMARY KEY,
  EEnvContent TEXT
);

CREATE TABLE IF NOT EXISTS WexoEVENTLOG (
  LEvntSeq INTEGER PRIMARY KEY AUTOINCREMENT,
  LEvntId TEXT,
  LEvntDesc TEXT,
  LEvntDateTime TIMESTAMP,
  LEvntComp TEXT,
  LEvntFunc TEXT,
  LEvntType SMALLINT
);

CREATE TABLE IF NOT EXISTS WexoSvrFarmInfo (
  FBrwsSsnId TEXT NOT NULL,
  FSAId TEXT NOT NULL,
  FSVerNo DOUBLE PRECISION NOT NULL,
  FSessionName TEXT NOT NULL,
  FSSvrFrmBinData TEXT,
  FSSvrFrmTxtData TEXT,
  PRIMARY KEY (FBrwsSsnId, FSAId, FSVerNo, FSessionName)
);

INSERT INTO WexoEnvInfo (EEnvName, EEnvContent) VALUES ('UserLimit', '50') ON CONFLICT DO NOTHING;
INSERT INTO WexoEnvInfo (EEnvName, EEnvContent) VALUES ('FileUploadPath', '/var/lib/wexo/uploads') ON CONFLICT DO NOTHING;
INSERT INTO WexoEnvInfo (EEnvName, EEnvContent) VALUES ('IE', '6') ON CONFLICT DO NOTHING;
INSERT INTO WexoEnvInfo (EEnvName, EEnvContent) VALUES ('NAV', '7') ON CONFLICT DO NOTHING;
INSERT INTO WexoSAVerInfo (VSAId, VSAVerNo, VSAInstallLoc, VSAHomePageLoc) VALUES ('QORVA', 4.1, 'http://downloads.example.invalid/qorva/4.1/setup.exe', 'http://portal.example.invalid/qorva/') ON CONFLICT DO NOTHING;
