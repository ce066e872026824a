-- Portal database, SQLite edition (the embedded default). The same tables as postgresql.sql;
-- only the identity columns and the bounds are written differently. Statements end with ";" at
-- the end of a line; wexo-admin runs them one by one.
-- Running the script again keeps what is there: missing tables are made, and the sample rows
-- go only into a database that held no portal table before. A table whose definition differs
-- from the one here (made by an earlier version) is made again with its rows.
-- Bounds: every column the system reads back holds at most what the system needs of it, whoever
-- writes the row (a page's own statement too): ids and names 512 bytes, folders and addresses
-- 4096, the binding time 16, a time stamp 32, a document 64 MiB; a number column holds a number.
-- The event log's id, component and function 512 bytes and its message 4096 (the system's writer
-- cuts a longer one at a character boundary; a page's own INSERT of a longer one fails), and
-- FSSvrFrmBinData 4096 (the system writes one blank there): pages read these too.
CREATE TABLE IF NOT EXISTS WexoSASolutions (
  SUsrId TEXT NOT NULL CONSTRAINT SUsrId_at_most_512_bytes CHECK (length(CAST(SUsrId AS BLOB)) <= 512),
  SSolName TEXT NOT NULL CONSTRAINT SSolName_at_most_512_bytes CHECK (length(CAST(SSolName AS BLOB)) <= 512),
  SSAId TEXT NOT NULL CONSTRAINT SSAId_at_most_512_bytes CHECK (length(CAST(SSAId AS BLOB)) <= 512),
  SSAVerNo DOUBLE PRECISION NOT NULL CONSTRAINT SSAVerNo_a_number CHECK (typeof(SSAVerNo) IN ('integer', 'real', 'null')),
  SSAGenDateTime TIMESTAMP CONSTRAINT SSAGenDateTime_at_most_32_bytes CHECK (length(CAST(SSAGenDateTime AS BLOB)) <= 32),
  SSAOnOrUp INTEGER CONSTRAINT SSAOnOrUp_a_number CHECK (typeof(SSAOnOrUp) IN ('integer', 'real', 'null')),
  SSAData TEXT CONSTRAINT SSAData_at_most_64_MiB CHECK (length(CAST(SSAData AS BLOB)) <= 67108864),
  PRIMARY KEY (SUsrId, SSolName, SSAId, SSAVerNo)
);
CREATE INDEX IF NOT EXISTS WexoSASolutionsByApp ON WexoSASolutions (SUsrId, SSAId, SSAVerNo);

CREATE TABLE IF NOT EXISTS WexoSAVerInfo (
  VSAId TEXT NOT NULL CONSTRAINT VSAId_at_most_512_bytes CHECK (length(CAST(VSAId AS BLOB)) <= 512),
  VSAVerNo DOUBLE PRECISION NOT NULL CONSTRAINT VSAVerNo_a_number CHECK (typeof(VSAVerNo) IN ('integer', 'real', 'null')),
  VSAInstallLoc TEXT CONSTRAINT VSAInstallLoc_at_most_4096_bytes CHECK (length(CAST(VSAInstallLoc AS BLOB)) <= 4096),
  VSAHomePageLoc TEXT CONSTRAINT VSAHomePageLoc_at_most_4096_bytes CHECK (length(CAST(VSAHomePageLoc AS BLOB)) <= 4096),
  PRIMARY KEY (VSAId, VSAVerNo)
);

CREATE TABLE IF NOT EXISTS WexoUserBind (
  BSeq INTEGER PRIMARY KEY AUTOINCREMENT,
  BBrwsSsnId TEXT NOT NULL CONSTRAINT BBrwsSsnId_at_most_512_bytes CHECK (length(CAST(BBrwsSsnId AS BLOB)) <= 512),
  BUsrId TEXT NOT NULL CONSTRAINT BUsrId_at_most_512_bytes CHECK (length(CAST(BUsrId AS BLOB)) <= 512),
  BDateTime TEXT NOT NULL CONSTRAINT BDateTime_at_most_16_bytes CHECK (length(CAST(BDateTime AS BLOB)) <= 16)
);
CREATE INDEX IF NOT EXISTS WexoUserBindBySession ON WexoUserBind (BBrwsSsnId, BSeq);

CREATE TABLE IF NOT EXISTS WexoEnvInfo (
  EEnvName TEXT NOT NULL PRIMARY KEY CONSTRAINT EEnvName_at_most_512_bytes CHECK (length(CAST(EEnvName AS BLOB)) <= 512),
  EEnvContent TEXT CONSTRAINT EEnvContent_at_most_4096_bytes CHECK (length(CAST(EEnvContent AS BLOB)) <= 4096)
);

CREATE TABLE IF NOT EXISTS WexoEVENTLOG (
  LEvntSeq INTEGER PRIMARY KEY AUTOINCREMENT,
  LEvntId TEXT CONSTRAINT LEvntId_at_most_512_bytes CHECK (length(CAST(LEvntId AS BLOB)) <= 512),
  LEvntDesc TEXT CONSTRAINT LEvntDesc_at_most_4096_bytes CHECK (length(CAST(LEvntDesc AS BLOB)) <= 4096),
  LEvntDateTime TIMESTAMP CONSTRAINT LEvntDateTime_at_most_32_bytes CHECK (length(CAST(LEvntDateTime AS BLOB)) <= 32),
  LEvntComp TEXT CONSTRAINT LEvntComp_at_most_512_bytes CHECK (length(CAST(LEvntComp AS BLOB)) <= 512),
  LEvntFunc TEXT CONSTRAINT LEvntFunc_at_most_512_bytes CHECK (length(CAST(LEvntFunc AS BLOB)) <= 512),
  LEvntType SMALLINT CONSTRAINT LEvntType_a_number CHECK (typeof(LEvntType) IN ('integer', 'real', 'null'))
);

CREATE TABLE IF NOT EXISTS WexoSvrFarmInfo (
  FBrwsSsnId TEXT NOT NULL CONSTRAINT FBrwsSsnId_at_most_512_bytes CHECK (length(CAST(FBrwsSsnId AS BLOB)) <= 512),
  FSAId TEXT NOT NULL CONSTRAINT FSAId_at_most_512_bytes CHECK (length(CAST(FSAId AS BLOB)) <= 512),
  FSVerNo DOUBLE PRECISION NOT NULL CONSTRAINT FSVerNo_a_number CHECK (typeof(FSVerNo) IN ('integer', 'real', 'null')),
  FSessionName TEXT NOT NULL CONSTRAINT FSessionName_at_most_512_bytes CHECK (length(CAST(FSessionName AS BLOB)) <= 512),
  FSSvrFrmBinData TEXT CONSTRAINT FSSvrFrmBinData_at_most_4096_bytes CHECK (length(CAST(FSSvrFrmBinData AS BLOB)) <= 4096),
  FSSvrFrmTxtData TEXT CONSTRAINT FSSvrFrmTxtData_at_most_64_MiB CHECK (length(CAST(FSSvrFrmTxtData AS BLOB)) <= 67108864),
  PRIMARY KEY (FBrwsSsnId, FSAId, FSVerNo, FSessionName)
);

INSERT INTO WexoEnvInfo (EEnvName, EEnvContent) VALUES ('UserLimit', '50') ON CONFLICT DO NOTHING;
INSERT INTO WexoEnvInfo (EEnvName, EEnvContent) VALUES ('FileUploadPath', '/var/lib/wexo/uploads') ON CONFLICT DO NOTHING;
INSERT INTO WexoEnvInfo (EEnvName, EEnvContent) VALUES ('IE', '6') ON CONFLICT DO NOTHING;
INSERT INTO WexoEnvInfo (EEnvName, EEnvContent) VALUES ('NAV', '7') ON CONFLICT DO NOTHING;
INSERT INTO WexoSAVerInfo (VSAId, VSAVerNo, VSAInstallLoc, VSAHomePageLoc) VALUES ('QORVA', 4.1, 'http://downloads.example.invalid/qorva/4.1/setup.exe', 'http://portal.example.invalid/qorva/') ON CONFLICT DO NOTHING;
