-- An interchangeable-core project as the batch mode of the build before every core had a line at the control
-- key's cut outside the control chambers coded it: control chambers 2-4, the trees of MA and MB without a common
-- top key, and X across both. Its locks hold the pinning that build gave them.
CREATE TABLE info (
  info_name text not null primary key,
  info_value text
);
INSERT INTO info VALUES('FileVersion','7');
INSERT INTO info VALUES('MinAppVersion','2013');
INSERT INTO info VALUES('UUID','WPYNTB-EZYJ6I1-CTCBUY-UNP6851');
INSERT INTO info VALUES('SystemType','Inline_GenericIC');
INSERT INTO info VALUES('JSON',replace('{\n "PresetId": "1",\n "ClientInfo": {\n  "Name": "Older cores"\n },\n "Keys": [\n  {\n   "Number": "MA",\n   "Description": "Master A"\n  },\n  {\n   "Number": "MB",\n   "Description": "Master B"\n  },\n  {\n   "Number": "X",\n   "Description": "Across both trees"\n  },\n  {\n   "Number": "AK1.1",\n   "Description": "Door AK1.1"\n  },\n  {\n   "Number": "AK1.2",\n   "Description": "Door AK1.2"\n  },\n  {\n   "Number": "AK1.3",\n   "Description": "Door AK1.3"\n  },\n  {\n   "Number": "BK1.1",\n   "Description": "Door BK1.1"\n  },\n  {\n   "Number": "BK1.2",\n   "Description": "Door BK1.2"\n  },\n  {\n   "Number": "BK1.3",\n   "Description": "Door BK1.3"\n  }\n ],\n "Locks": [\n  {\n   "Number": "AK1.1",\n   "Description": "Door AK1.1"\n  },\n  {\n   "Number": "AK1.2",\n   "Description": "Door AK1.2"\n  },\n  {\n   "Number": "AK1.3",\n   "Description": "Door AK1.3"\n  },\n  {\n   "Number": "BK1.1",\n   "Description": "Door BK1.1"\n  },\n  {\n   "Number": "BK1.2",\n   "Description": "Door BK1.2"\n  },\n  {\n   "Number": "BK1.3",\n   "Description": "Door BK1.3"\n  }\n ],\n "Links": [\n  {\n   "KeyNumber": "MA",\n   "LockNumber": "AK1.1"\n  },\n  {\n   "KeyNumber": "AK1.1",\n   "LockNumber": "AK1.1"\n  },\n  {\n   "KeyNumber": "X",\n   "LockNumber": "AK1.1"\n  },\n  {\n   "KeyNumber": "MA",\n   "LockNumber": "AK1.2"\n  },\n  {\n   "KeyNumber": "AK1.2",\n   "LockNumber": "AK1.2"\n  },\n  {\n   "KeyNumber": "MA",\n   "LockNumber": "AK1.3"\n  },\n  {\n   "KeyNumber": "AK1.3",\n   "LockNumber": "AK1.3"\n  },\n  {\n   "KeyNumber": "MB",\n   "LockNumber": "BK1.1"\n  },\n  {\n   "KeyNumber": "BK1.1",\n   "LockNumber": "BK1.1"\n  },\n  {\n   "KeyNumber": "X",\n   "LockNumber": "BK1.1"\n  },\n  {\n   "KeyNumber": "MB",\n   "LockNumber": "BK1.2"\n  },\n  {\n   "KeyNumber": "BK1.2",\n   "LockNumber": "BK1.2"\n  },\n  {\n   "KeyNumber": "MB",\n   "LockNumber": "BK1.3"\n  },\n  {\n   "KeyNumber": "BK1.3",\n   "LockNumber": "BK1.3"\n  }\n ]\n}','\n',char(10)));
INSERT INTO info VALUES('CustomerName','Older cores');
INSERT INTO info VALUES('TSystemType_GenericInline',replace('NumberPins=7\nCutSymbols=0123456789\nDeepestCut=9\nShallowestCut=0\nDeepestFirstCut=9\nMinCutDiff=2\nMinPinSize=2\nMaxAdjDiff=9\nMaxAlikeAdjCuts=4\nMasterKey=4287539\nCylinderOrder=GFEDCBA\nPreset=Core, control chambers 2-4\nReverseBitting=yes','\n',char(10)));
INSERT INTO info VALUES('TSystemType_GenericIC',replace('ICStackHeight=23\nICGap=1\nICFirstChamber=2\nICLastChamber=4\nICControlCode=4661539','\n',char(10)));
CREATE TABLE keys (
  key_id integer not null primary key AUTOINCREMENT,
  key_number text,
  key_description text,
  key_profile text,
  key_cuts text,
  key_order integer,
  key_version integer
);
INSERT INTO keys VALUES(1,'MA','Master A','','4287551',0,0);
INSERT INTO keys VALUES(2,'MB','Master B','','4287571',1,0);
INSERT INTO keys VALUES(3,'X','Across both trees','','4287531',2,0);
INSERT INTO keys VALUES(4,'AK1.1','Door AK1.1','','4287591',3,0);
INSERT INTO keys VALUES(5,'AK1.2','Door AK1.2','','4287751',4,0);
INSERT INTO keys VALUES(6,'AK1.3','Door AK1.3','','4287951',5,0);
INSERT INTO keys VALUES(7,'BK1.1','Door BK1.1','','4287511',6,0);
INSERT INTO keys VALUES(8,'BK1.2','Door BK1.2','','4287771',7,0);
INSERT INTO keys VALUES(9,'BK1.3','Door BK1.3','','4287971',8,0);
CREATE TABLE locks (
  lock_id integer not null primary key AUTOINCREMENT,
  lock_number text,
  lock_description text,
  lock_profile text,
  lock_pinning text,
  lock_order integer,
  lock_version integer,
  hardware_id integer references hardware(hardware_id)
);
INSERT INTO locks VALUES(1,'AK1.1','Door AK1.1','','4/2E7/887/74C/5/324/1',0,0,NULL);
INSERT INTO locks VALUES(2,'AK1.2','Door AK1.2','','4/2E7/887/74C/52/5/1',1,0,NULL);
INSERT INTO locks VALUES(3,'AK1.3','Door AK1.3','','4/2E7/887/74C/54/5/1',2,0,NULL);
INSERT INTO locks VALUES(4,'BK1.1','Door BK1.1','','4/2E7/887/74C/5/124/1',3,0,NULL);
INSERT INTO locks VALUES(5,'BK1.2','Door BK1.2','','4/2E7/887/74C/52/7/1',4,0,NULL);
INSERT INTO locks VALUES(6,'BK1.3','Door BK1.3','','4/2E7/887/74C/54/7/1',5,0,NULL);
CREATE TABLE key_lock (
  key_id integer not null,
  lock_id integer not null,
  key_lock_version integer,
  constraint pk_key_lock primary key (key_id, lock_id)
);
INSERT INTO key_lock VALUES(1,1,NULL);
INSERT INTO key_lock VALUES(4,1,NULL);
INSERT INTO key_lock VALUES(3,1,NULL);
INSERT INTO key_lock VALUES(1,2,NULL);
INSERT INTO key_lock VALUES(5,2,NULL);
INSERT INTO key_lock VALUES(1,3,NULL);
INSERT INTO key_lock VALUES(6,3,NULL);
INSERT INTO key_lock VALUES(2,4,NULL);
INSERT INTO key_lock VALUES(7,4,NULL);
INSERT INTO key_lock VALUES(3,4,NULL);
INSERT INTO key_lock VALUES(2,5,NULL);
INSERT INTO key_lock VALUES(8,5,NULL);
INSERT INTO key_lock VALUES(2,6,NULL);
INSERT INTO key_lock VALUES(9,6,NULL);
CREATE TABLE releases (
  release_id integer not null primary key,
  release_date date not null,
  release_notes text
);
CREATE TABLE rel_keys (
  key_id integer not null,
  key_number text,
  key_description text,
  key_profile text,
  key_cuts text,
  key_order integer,
  key_version integer not null,
  was_deleted integer not null default 0,
  constraint pk_rel_keys primary key (key_version, key_id),
  constraint fk_rel_keys1 foreign key (key_version) references releases(release_id) on delete cascade
);
CREATE TABLE rel_locks (
  lock_id integer not null,
  lock_number text,
  lock_description text,
  lock_profile text,
  lock_pinning text,
  lock_order integer,
  lock_version integer,
  was_deleted integer not null default 0,
  hardware_id integer references hardware(hardware_id),
  constraint pk_rel_locks primary key (lock_version, lock_id),
  constraint fk_rel_locks1 foreign key (lock_version) references releases(release_id) on delete cascade
);
CREATE TABLE rel_key_lock (
  key_id integer not null,
  lock_id integer not null,
  key_lock_version integer,
  was_deleted integer not null default 0,
  constraint pk_key_lock primary key (key_id, lock_id, key_lock_version),
  constraint fk_rel_key_lock1 foreign key (key_lock_version) references releases(release_id) on delete cascade
);
CREATE TABLE jobs (
  job_id integer not null primary key AUTOINCREMENT,
  job_status integer not null default 1,
  title text,
  their_reference text,
  our_reference text,
  total_price float,
  total_minutes integer
);
CREATE TABLE job_info (
  job_id integer not null,
  info_name text not null,
  info_value text,
  constraint pk_job_info primary key (job_id, info_name),
  constraint fk_job_info1 foreign key (job_id) references jobs(job_id) on delete cascade
);
CREATE TABLE job_keys (
  job_id integer not null,
  key_id integer not null,
  key_number text,
  key_description text,
  key_profile text,
  key_cuts text,
  key_order integer,
  quantity integer,
  constraint pk_job_keys primary key (job_id, key_id),
  constraint fk_job_keys1 foreign key (job_id) references jobs(job_id) on delete cascade
);
CREATE TABLE job_locks (
  job_id integer not null,
  lock_id integer not null,
  lock_number text,
  lock_description text,
  lock_profile text,
  lock_pinning text,
  lock_order integer,
  quantity integer,
  hardware_id integer references hardware(hardware_id),
  constraint pk_job_locks primary key (job_id, lock_id),
  constraint fk_job_locks1 foreign key (job_id) references jobs(job_id) on delete cascade
);
CREATE TABLE job_key_detail (
  job_key_id integer not null primary key AUTOINCREMENT,
  job_id integer not null,
  key_id integer not null,
  status integer not null default 0,
  stamping text,
  constraint fk_job_key_detail1 foreign key (job_id, key_id) references job_keys(job_id, key_id) on delete cascade
);
CREATE TABLE job_lock_detail (
  job_lock_id integer not null primary key AUTOINCREMENT,
  job_id integer not null,
  lock_id integer not null,
  status integer not null default 0,
  stamping text,
  hardware_id integer references hardware(hardware_id),
  constraint fk_job_lock_detail1 foreign key (job_id, lock_id) references job_locks(job_id, lock_id) on delete cascade
);
CREATE TABLE hardware (
  hardware_id integer not null primary key autoincrement,
  part_number text not null,
  part_description text
);
DELETE FROM sqlite_sequence;
INSERT INTO sqlite_sequence VALUES('keys',9);
INSERT INTO sqlite_sequence VALUES('locks',6);
CREATE INDEX i_keys1 on keys (key_number);
CREATE INDEX i_keys2 on keys (key_order);
CREATE INDEX i_keys3 on keys (key_version);
CREATE INDEX i_locks1 on locks (lock_number);
CREATE INDEX i_locks2 on locks (lock_order);
CREATE INDEX i_locks3 on locks (lock_version);
CREATE INDEX i_key_lock1 on key_lock (key_lock_version);
CREATE INDEX i_rel_keys1 on rel_keys (key_number);
CREATE INDEX i_rel_keys2 on rel_keys (key_order);
CREATE INDEX i_rel_keys3 on rel_keys (key_version);
CREATE INDEX i_rel_keys4 on rel_keys (was_deleted);
CREATE INDEX i_rel_locks1 on rel_locks (lock_number);
CREATE INDEX i_rel_locks2 on rel_locks (lock_order);
CREATE INDEX i_rel_locks3 on rel_locks (lock_version);
CREATE INDEX i_rel_locks4 on rel_locks (was_deleted);
CREATE INDEX i_rel_key_lock1 on rel_key_lock (key_lock_version);
CREATE INDEX i_rel_key_lock2 on rel_key_lock (was_deleted);
CREATE INDEX i_jobs1 on jobs (job_status);
CREATE INDEX i_job_keys1 on job_keys (key_number);
CREATE INDEX i_job_locks on job_locks (lock_number);
CREATE INDEX i_job_key_detail1 on job_key_detail (status);
CREATE UNIQUE INDEX i_job_key_detail2 on job_key_detail (stamping);
CREATE INDEX i_job_lock_detail1 on job_lock_detail (status);
CREATE UNIQUE INDEX i_job_lock_detail2 on job_lock_detail (stamping);
CREATE UNIQUE INDEX ak_hardware on hardware (part_number);
