-- Portal database, SQLite edition (the embedded default). The same tables as postgresql.sql;
-- only the identity columns are written differently. Statements end with ";" at the end of a
-- line; wexo-admin runs them one by one.
CREATE TABLE WexoSASolutions (
  SUsrId TEXT NOT NULL,
  SSolName TEXT NOT NULL,
  SSAId TEXT NOT NULL,
  SSAVerNo DOUBLE PRECISION NOT NULL,
  SSAGenDateTime TIMESTAMP,
  SSAOnOrUp INTEGER,
  SSAData TEXT,
  PRIMARY KEY (SUsrId, SSolName, SSAId, SSAVerNo)
);
CREATE INDEX WexoSASolutionsByApp ON WexoSASolutions (SUsrId, SSAId, SSAVerNo);

CREATE TABLE WexoSAVerInfo (
  VSAId TEXT NOT NULL,
  VSAVerNo DOUBLE PRECISION NOT NULL,
  VSAInstallLoc TEXT,
  VSAHomePageLoc TEXT,
  PRIMARY KEY (VSAId, VSAVerNo)
);

CREATE TABLE WexoUserBind (
  BSeq INTEGER PRIMARY KEY AUTOINCREMENT,
  BBrwsSsnId TEXT NOT NULL,
  BUsrId TEXT NOT NULL,
  BDateTime TEXT NOT NULL
);
CREATE INDEX WexoUserBindBySession ON WexoUserBind (BBrwsSsnId, BSeq);

CREATE TABLE WexoEnvInfo (
  EEnvName TEXT NOT NULL PRIMARY KEY,
  EEnvContent TEXT
);

CREATE TABLE WexoEVENTLOG (
  LEvntSeq INTEGER PRIMARY KEY AUTOINCREMENT,
  LEvntId TEXT,
  LEvntDesc TEXT,
  LEvntDateTime TIMESTAMP,
  LEvntComp TEXT,
  LEvntFunc TEXT,
  LEvntType SMALLINT
);

CREATE TABLE WexoSvrFarmInfo (
  FBrwsSsnId TEXT NOT NULL,
  FSAId TEXT NOT NULL,
  FSVerNo DOUBLE PRECISION NOT NULL,
  FSessionName TEXT NOT NULL,
  FSSvrFrmBinData TEXT,
  FSSvrFrmTxtData TEXT,
  PRIMARY KEY (FBrwsSsnId, FSAId, FSVerNo, FSessionName)
);

INSERT INTO WexoEnvInfo (EEnvName, EEnvContent) VALUES ('UserLimit', '50');
INSERT INTO WexoEnvInfo (EEnvName, EEnvContent) VALUES ('FileUploadPath', '/var/lib/wexo/uploads');
INSERT INTO WexoEnvInfo (EEnvName, EEnvContent) VALUES ('IE', '6');
INSERT INTO WexoEnvInfo (EEnvName, EEnvContent) VALUES ('NAV', '7');
INSERT INTO WexoSAVerInfo (VSAId, VSAVerNo, VSAInstallLoc, VSAHomePageLoc) VALUES ('QORVA', 4.1, 'http://downloads.example.invalid/qorva/4.1/setup.exe', 'http://portal.example.invalid/qorva/');
